#!/usr/bin/env python3
"""Writes the crafted H.264 streams of this folder (Python standard library only); run
in this folder. See ../README.md.

huge_sps.264: an SPS that asks for 1024 x 1024 macroblocks (16384 x 16384) with 16
reference frames, a PPS and a tiny IDR slice, as an Annex B stream.
huge_sps.mp4: the same access unit in an MP4 whose avcC record carries the SPS and PPS.
"""


class BitWriter:
    def __init__(self):
        self.bits = []

    def u(self, n, v):
        self.bits.extend((v >> i) & 1 for i in range(n - 1, -1, -1))

    def ue(self, v):
        v += 1
        n = v.bit_length()
        self.u(n - 1, 0)
        self.u(n, v)

    def se(self, v):
        self.ue(2 * v - 1 if v > 0 else -2 * v)

    def rbsp(self):
        """The RBSP with its trailing bits and emulation-prevention bytes."""
        bits = self.bits + [1]
        bits += [0] * (-len(bits) % 8)
        raw = bytes(int(''.join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))
        out, zeros = bytearray(), 0
        for b in raw:
            if zeros >= 2 and b <= 3:
                out.append(3)
                zeros = 0
            out.append(b)
            zeros = zeros + 1 if b == 0 else 0
        return bytes(out)


def sps(mb_width, mb_height, refs):
    w = BitWriter()
    w.u(8, 66)          # profile_idc: Baseline
    w.u(8, 0xC0)        # constraint_set0/1
    w.u(8, 51)          # level_idc
    w.ue(0)             # seq_parameter_set_id
    w.ue(0)             # log2_max_frame_num_minus4
    w.ue(2)             # pic_order_cnt_type
    w.ue(refs)          # num_ref_frames
    w.u(1, 0)           # gaps_in_frame_num_value_allowed_flag
    w.ue(mb_width - 1)
    w.ue(mb_height - 1)
    w.u(1, 1)           # frame_mbs_only_flag
    w.u(1, 1)           # direct_8x8_inference_flag
    w.u(1, 0)           # frame_cropping_flag
    w.u(1, 0)           # vui_parameters_present_flag
    return b'\x67' + w.rbsp()


def pps():
    w = BitWriter()
    w.ue(0)             # pic_parameter_set_id
    w.ue(0)             # seq_parameter_set_id
    w.u(1, 0)           # entropy_coding_mode_flag
    w.u(1, 0)           # pic_order_present_flag
    w.ue(0)             # num_slice_groups_minus1
    w.ue(0)             # num_ref_idx_l0_active_minus1
    w.ue(0)             # num_ref_idx_l1_active_minus1
    w.u(1, 0)           # weighted_pred_flag
    w.u(2, 0)           # weighted_bipred_idc
    w.se(0)             # pic_init_qp_minus26
    w.se(0)             # pic_init_qs_minus26
    w.se(0)             # chroma_qp_index_offset
    w.u(1, 1)           # deblocking_filter_control_present_flag
    w.u(1, 0)           # constrained_intra_pred_flag
    w.u(1, 0)           # redundant_pic_cnt_present_flag
    return b'\x68' + w.rbsp()


def idr_slice():
    w = BitWriter()
    w.ue(0)             # first_mb_in_slice
    w.ue(7)             # slice_type: I
    w.ue(0)             # pic_parameter_set_id
    w.u(4, 0)           # frame_num
    w.ue(0)             # idr_pic_id
    w.u(1, 0)           # no_output_of_prior_pics_flag
    w.u(1, 0)           # long_term_reference_flag
    w.se(0)             # slice_qp_delta
    w.ue(1)             # disable_deblocking_filter_idc
    w.ue(0)             # the first macroblock's mb_type; the data ends there
    return b'\x65' + w.rbsp()


def box(kind, payload):
    return (8 + len(payload)).to_bytes(4, 'big') + kind + payload


def full_box(kind, version_flags, payload):
    return box(kind, version_flags.to_bytes(4, 'big') + payload)


def u32(*values):
    return b''.join(v.to_bytes(4, 'big') for v in values)


def mp4(sps_unit, pps_unit, sample, width, height):
    """One video track of one sample, moov first; the sample is length-prefixed."""
    avcc = bytes([1, sps_unit[1], sps_unit[2], sps_unit[3], 0xFF, 0xE1])
    avcc += len(sps_unit).to_bytes(2, 'big') + sps_unit + b'\x01' + len(pps_unit).to_bytes(2, 'big') + pps_unit
    avc1 = (bytes(6) + (1).to_bytes(2, 'big') + bytes(16) + width.to_bytes(2, 'big') + height.to_bytes(2, 'big')
            + u32(0x480000, 0x480000, 0) + (1).to_bytes(2, 'big') + bytes(32) + (24).to_bytes(2, 'big')
            + (0xFFFF).to_bytes(2, 'big') + box(b'avcC', avcc))
    matrix = u32(0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)
    ftyp = box(b'ftyp', b'isom' + u32(512) + b'isomavc1')

    def build_moov(chunk_offset):
        stbl = box(b'stbl', full_box(b'stsd', 0, u32(1) + box(b'avc1', avc1))
                   + full_box(b'stts', 0, u32(1, 1, 40))
                   + full_box(b'stss', 0, u32(1, 1))
                   + full_box(b'stsc', 0, u32(1, 1, 1, 1))
                   + full_box(b'stsz', 0, u32(0, 1, len(sample)))
                   + full_box(b'stco', 0, u32(1, chunk_offset)))
        minf = box(b'minf', full_box(b'vmhd', 1, bytes(8))
                   + box(b'dinf', full_box(b'dref', 0, u32(1) + full_box(b'url ', 1, b'')))
                   + stbl)
        mdia = box(b'mdia', full_box(b'mdhd', 0, u32(0, 0, 1000, 40) + bytes(4))
                   + full_box(b'hdlr', 0, u32(0) + b'vide' + bytes(12) + b'video\x00')
                   + minf)
        tkhd = full_box(b'tkhd', 3, u32(0, 0, 1, 0, 40) + bytes(8) + bytes(8) + matrix
                        + u32(width << 16, height << 16))
        mvhd = full_box(b'mvhd', 0, u32(0, 0, 1000, 40, 0x10000) + (0x100).to_bytes(2, 'big') + bytes(10)
                        + matrix + bytes(24) + u32(2))
        return box(b'moov', mvhd + box(b'trak', tkhd + mdia))

    size = len(ftyp) + len(build_moov(0))
    return ftyp + build_moov(size + 8) + box(b'mdat', sample)


def main():
    units = [sps(1024, 1024, 16), pps(), idr_slice()]
    with open('huge_sps.264', 'wb') as f:
        f.write(b''.join(b'\x00\x00\x00\x01' + u for u in units))
    sample = len(units[2]).to_bytes(4, 'big') + units[2]
    with open('huge_sps.mp4', 'wb') as f:
        f.write(mp4(units[0], units[1], sample, 16384, 16384))


if __name__ == '__main__':
    main()
