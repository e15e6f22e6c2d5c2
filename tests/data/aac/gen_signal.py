#!/usr/bin/env python3
# gen.py OUT.wav RATE CH SECONDS : plucked chord, vibrato tone, clicks and noise bursts
import sys, wave, struct, math, random
out, rate, ch, dur = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
random.seed(7)
n = int(rate * dur)
frames = bytearray()
notes = [220.0, 277.18, 329.63, 440.0]
for i in range(n):
    t = i / rate
    vals = []
    for c in range(ch):
        s = 0.0
        for k, f in enumerate(notes):
            onset = (k * 0.11 + c * 0.05) % 0.5
            tt = (t - onset) % 0.5
            if f * 3 < rate / 2:
                s += 0.12 * math.exp(-5 * tt) * (math.sin(2 * math.pi * f * t) + 0.4 * math.sin(2 * math.pi * 3 * f * t))
        s += 0.1 * math.sin(2 * math.pi * (600 + 40 * c) * t + 2 * math.sin(2 * math.pi * 5 * t))
        hf = min(3500.0, rate / 2.5)
        s += 0.05 * math.sin(2 * math.pi * hf * t)
        if (t + 0.13 * c) % 0.37 < 0.01:
            s += 0.25 * (random.random() - 0.5)
        if (t % 0.61) < 0.002:
            s += 0.4
        vals.append(max(-32768, min(32767, int(round(s * 32767 * 0.9)))))
    frames += struct.pack('<%dh' % ch, *vals)
w = wave.open(out, 'wb'); w.setnchannels(ch); w.setsampwidth(2); w.setframerate(rate); w.writeframes(bytes(frames)); w.close()
