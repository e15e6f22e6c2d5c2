// Decoded picture buffer of frames (ITU-T H.264 clauses 8.2.4 and 8.2.5): reference
// list 0 with its reordering, the reference picture marking, frame_num gap filling and
// the choice of the next frame to decode into. Every list is bounded by the frame count.
#include "engine/video/h264/h264_dpb.h"

#include <cstring>

namespace {

// Tracks which frame slots are free, being decoded into, or held as short-term or long-term
// references. A slot index sits in one of these places at a time, so dropping a reference means
// both removing it from its list and handing it to FreeFrame. While slices are parsed, the marking
// commands are only recorded and refList is built from the lists as they stand. H264DpbStore later
// replays the commands, files the current slot and takes the next one from the free queue.
// H264DpbReset has to run first, with frameCount already set.
void FreeFrame(H264Dpb* dpb, int frame) {
    dpb->freeList[dpb->freeCount++] = frame;
}

// Shifts the tail down instead of swapping in the last entry, because order matters: shortList[0]
// is the oldest reference, longList ascends by index and freeList is a queue.
void RemoveAt(int32_t* list, int32_t* count, int index) {
    for (int i = index; i + 1 < *count; ++i) {
        list[i] = list[i + 1];
    }
    --*count;
}

// Leaves maxLongTermIdx alone; the callers set it afterwards.
void FlushAll(H264Dpb* dpb) {
    for (int i = 0; i < dpb->shortCount; ++i) {
        FreeFrame(dpb, dpb->shortList[i]);
    }
    for (int i = 0; i < dpb->longCount; ++i) {
        FreeFrame(dpb, dpb->longList[i]);
    }
    dpb->shortCount = 0;
    dpb->longCount = 0;
}

// Frame numbers above the current one date from before the counter wrapped, so they become
// negative and sort as older. With log2MaxFrameNum 4 and current frame_num 2, a stored 14 gives 14
// - 16 = -2.
int FrameNumWrap(const H264Decoder* dec, int frameNum) {
    return frameNum > dec->frameNum ? frameNum - (1 << dec->sps.log2MaxFrameNum) : frameNum;
}

void UnmarkShort(H264Decoder* dec, int picNum) {
    H264Dpb* dpb = &dec->dpb;
    for (int i = 0; i < dpb->shortCount; ++i) {
        if (FrameNumWrap(dec, dpb->frames[dpb->shortList[i]].frameNum) == picNum) {
            // The slot index is read before RemoveAt overwrites this entry with its successor.
            FreeFrame(dpb, dpb->shortList[i]);
            RemoveAt(dpb->shortList, &dpb->shortCount, i);
            return;
        }
    }
}

// Finding no match is fine: commands 3 and 6 call this just to vacate an index that may be unused.
void UnmarkLong(H264Dpb* dpb, int longTermIdx) {
    for (int i = 0; i < dpb->longCount; ++i) {
        if (dpb->frames[dpb->longList[i]].longTermIdx == longTermIdx) {
            FreeFrame(dpb, dpb->longList[i]);
            RemoveAt(dpb->longList, &dpb->longCount, i);
            return;
        }
    }
}

// Frees every long-term frame whose index exceeds maxIdx (-1 frees all).
void LimitLong(H264Dpb* dpb, int maxIdx) {
    // i advances only when an entry is kept, since a removal moves the next entry into position i.
    for (int i = 0; i < dpb->longCount;) {
        if (dpb->frames[dpb->longList[i]].longTermIdx > maxIdx) {
            FreeFrame(dpb, dpb->longList[i]);
            RemoveAt(dpb->longList, &dpb->longCount, i);
        } else {
            ++i;
        }
    }
    dpb->maxLongTermIdx = maxIdx;
}

// Does not evict a frame already holding longTermIdx, so callers vacate the index first. The
// ascending order kept here lets H264RefListReorder copy longList without sorting.
void InsertLong(H264Dpb* dpb, int frame, int longTermIdx) {
    dpb->frames[frame].longTermIdx = longTermIdx;
    dpb->frames[frame].shortTerm = 0;
    int pos = dpb->longCount;
    while (pos > 0 && dpb->frames[dpb->longList[pos - 1]].longTermIdx > longTermIdx) {
        dpb->longList[pos] = dpb->longList[pos - 1];
        --pos;
    }
    dpb->longList[pos] = frame;
    ++dpb->longCount;
}

// Sliding window: frees the oldest short-term frames until a new reference fits.
void MakeRoom(H264Decoder* dec) {
    H264Dpb* dpb = &dec->dpb;
    const int limit = dec->sps.numRefFrames;
    // Using >= leaves one place for the picture about to be stored. The second test ends the loop
    // when limit is 0 and both lists are empty.
    while (dpb->shortCount + dpb->longCount >= limit && dpb->shortCount + dpb->longCount > 0) {
        if (dpb->shortCount > 0) {
            FreeFrame(dpb, dpb->shortList[0]);
            RemoveAt(dpb->shortList, &dpb->shortCount, 0);
        } else {
            // Only long-term frames are left. Keeping indices 0 to limit - 2 leaves at most limit
            // - 1 frames: with limit 4, indices 0, 1 and 2 survive.
            LimitLong(dpb, limit - 2);
            if (dpb->longCount >= limit) {   // cannot happen with a consistent index limit
                LimitLong(dpb, -1);
            }
        }
    }
}

int TakeFree(H264Dpb* dpb) {
    if (dpb->freeCount == 0) {      // only when references outnumber the frame slots
        if (dpb->shortCount > 0) {
            FreeFrame(dpb, dpb->shortList[0]);
            RemoveAt(dpb->shortList, &dpb->shortCount, 0);
        } else {
            FreeFrame(dpb, dpb->longList[0]);
            RemoveAt(dpb->longList, &dpb->longCount, 0);
        }
    }
    // Taking from the front while FreeFrame appends at the back reuses the slot that has been free
    // longest.
    int frame = dpb->freeList[0];
    RemoveAt(dpb->freeList, &dpb->freeCount, 0);
    return frame;
}

}  // namespace

void H264DpbReset(H264Decoder* dec) {
    H264Dpb* dpb = &dec->dpb;
    dpb->shortCount = 0;
    dpb->longCount = 0;
    dpb->freeCount = 0;
    // Slot 0 is left out of the free queue because it becomes the current frame below.
    for (int i = 1; i < dpb->frameCount; ++i) {
        dpb->freeList[dpb->freeCount++] = i;
    }
    dpb->current = 0;
    dpb->lastRef = -1;
    dpb->maxLongTermIdx = -1;
    // -1 means no slice of the picture has delivered a marking yet, which differs from 0, a
    // marking without commands.
    dpb->mmcoCount = -1;
    dpb->mmcoWords = 0;
    dpb->refListCount = 0;
}

// Works on local copies and writes refList only at the end, so an error return leaves the previous
// list in place. The active count must not exceed kH264MaxRefList.
int H264RefListReorder(H264Decoder* dec) {
    H264Dpb* dpb = &dec->dpb;
    H264Bits* bits = &dec->bits;
    if (dpb->shortCount + dpb->longCount == 0) {
        return kAvcBitError;
    }
    const int active = dec->numRefIdxL0Minus1 + 1;
    // Initial list: short-term by descending PicNum, then long-term by ascending index.
    int32_t list[kH264MaxRefList + 1];
    int count = 0;
    int32_t shortSorted[kH264MaxFrames];
    int shorts = dpb->shortCount;
    // The sort runs on a copy because the sliding window relies on shortList staying in storage
    // order.
    std::memcpy(shortSorted, dpb->shortList, sizeof(int32_t) * shorts);
    for (int i = 1; i < shorts; ++i) {
        int32_t f = shortSorted[i];
        int key = FrameNumWrap(dec, dpb->frames[f].frameNum);
        int j = i;
        while (j > 0 && FrameNumWrap(dec, dpb->frames[shortSorted[j - 1]].frameNum) < key) {
            shortSorted[j] = shortSorted[j - 1];
            --j;
        }
        shortSorted[j] = f;
    }
    for (int i = 0; i < shorts && count < kH264MaxRefList; ++i) {
        list[count++] = shortSorted[i];
    }
    for (int i = 0; i < dpb->longCount && count < kH264MaxRefList; ++i) {
        list[count++] = dpb->longList[i];
    }
    // Places without a reference hold -1, including the spare last place that the insertion step
    // shifts into.
    for (int i = count; i <= kH264MaxRefList; ++i) {
        list[i] = -1;
    }

    if (H264ReadBit(bits)) {    // ref_pic_list_reordering_flag_l0
        const int maxFrameNum = 1 << dec->sps.log2MaxFrameNum;
        int picNumPred = dec->frameNum;
        for (int refIdx = 0;; ++refIdx) {
            uint32_t idc = H264ReadUe(bits);
            if (idc == 3) {
                break;
            }
            if (idc > 3 || refIdx >= active || H264BitsOverrun(bits)) {
                return kAvcBitError;
            }
            int pic = -1;
            if (idc < 2) {
                uint32_t absDiff = H264ReadUe(bits);
                if (absDiff >= static_cast<uint32_t>(maxFrameNum)) {
                    return kAvcBitError;
                }
                int delta = static_cast<int>(absDiff) + 1;
                // The prediction stays within 0 to maxFrameNum - 1, so one correction is enough.
                // With maxFrameNum 16, frame_num 2, idc 0 and absDiff 3, delta is 4, 2 - 4 = -2
                // wraps to 14, and picNum becomes 14 - 16 = -2, matching a stored frame_num of 14.
                int noWrap = idc == 0 ? picNumPred - delta : picNumPred + delta;
                if (noWrap < 0) {
                    noWrap += maxFrameNum;
                } else if (noWrap >= maxFrameNum) {
                    noWrap -= maxFrameNum;
                }
                picNumPred = noWrap;
                int picNum = noWrap > dec->frameNum ? noWrap - maxFrameNum : noWrap;
                for (int i = 0; i < dpb->shortCount; ++i) {
                    if (FrameNumWrap(dec, dpb->frames[dpb->shortList[i]].frameNum) == picNum) {
                        pic = dpb->shortList[i];
                    }
                }
            } else {
                uint32_t longNum = H264ReadUe(bits);
                for (int i = 0; i < dpb->longCount; ++i) {
                    if (static_cast<uint32_t>(dpb->frames[dpb->longList[i]].longTermIdx) == longNum) {
                        pic = dpb->longList[i];
                    }
                }
            }
            if (pic < 0) {
                return kAvcBitError;
            }
            // Clause 8.2.4.3: insert at refIdx, then drop the later copy of the picture.
            for (int c = active; c > refIdx; --c) {
                list[c] = list[c - 1];
            }
            list[refIdx] = pic;
            int n = refIdx + 1;
            for (int c = refIdx + 1; c <= active; ++c) {
                if (list[c] != pic) {
                    list[n++] = list[c];
                }
            }
        }
    }
    // Entries standing for frames made up for a frame_num gap take the nearest real
    // entry after them (or the last stored reference).
    int replacement = dpb->lastRef;
    // Runs from the back so that the nearest real entry behind is already known. With lastRef 5
    // and entries 5, gap, 3, gap, the result is 5, 3, 3, 5.
    for (int i = active - 1; i >= 0; --i) {
        if (list[i] >= 0 && dpb->frames[list[i]].nonExisting && replacement >= 0) {
            list[i] = replacement;
        } else if (list[i] >= 0) {
            replacement = list[i];
        }
    }
    if (list[0] < 0) {
        return kAvcBitError;
    }
    for (int i = 0; i < active; ++i) {
        dpb->refList[i] = list[i];
    }
    dpb->refListCount = active;
    return 0;
}

// Parses into locals and commits only after the whole syntax has passed, so a failed slice leaves
// the recorded marking as it was. Nothing is unmarked here.
int H264RefPicMarking(H264Decoder* dec) {
    H264Dpb* dpb = &dec->dpb;
    H264Bits* bits = &dec->bits;
    int count = 0;
    uint32_t words[kH264MaxMmco];
    int nWords = 0;
    int idrLongTerm = 0;
    if (dec->nalType == 5) {
        H264ReadBit(bits);      // no_output_of_prior_pics_flag
        idrLongTerm = static_cast<int>(H264ReadBit(bits));
        count = idrLongTerm;
    } else if (H264ReadBit(bits)) {     // adaptive_ref_pic_marking_mode_flag
        // A local copy, since a command 4 in this header changes the limit for the commands after
        // it, while the buffer's own limit must wait for H264DpbStore.
        int maxLong = dpb->maxLongTermIdx;
        for (;;) {
            uint32_t op = H264ReadUe(bits);
            if (op == 0) {
                break;
            }
            if (op > 6 || count >= dec->sps.numRefFrames + 2 || H264BitsOverrun(bits)) {
                return kAvcBitError;
            }
            uint32_t value = 0;
            uint32_t difference = 0;
            if (op == 1 || op == 3) {
                difference = H264ReadUe(bits);
                if (difference >= (1u << dec->sps.log2MaxFrameNum)) {
                    return kAvcBitError;
                }
            }
            if (op == 2 || op == 3 || op == 6) {
                value = H264ReadUe(bits);
                // The signed 64-bit comparison makes a limit of -1 reject every index; an unsigned
                // one would turn -1 into a huge limit.
                if (static_cast<int64_t>(value) > maxLong) {
                    return kAvcBitError;
                }
            }
            if (op == 4) {
                value = H264ReadUe(bits);
                if (value > static_cast<uint32_t>(dec->sps.numRefFrames)) {
                    return kAvcBitError;
                }
                maxLong = static_cast<int>(value) - 1;
            }
            // The command sits in the low 4 bits and its value above them: command 3 with index 2
            // is stored as 2 * 16 + 3 = 35, followed by a word with the difference.
            words[nWords++] = (value << 4) | op;
            if (op == 1 || op == 3) {
                words[nWords++] = difference;
            }
            ++count;
        }
    }
    // Slices of one picture must agree on the number of commands; the first accepted slice sets
    // it.
    if (dpb->mmcoCount >= 0 && dpb->mmcoCount != count) {
        return kAvcBitError;
    }
    dpb->mmcoCount = count;
    dpb->mmcoWords = nWords;
    dpb->idrLongTerm = idrLongTerm;
    std::memcpy(dpb->mmco, words, sizeof(uint32_t) * nWords);
    return 0;
}

void H264DpbStore(H264Decoder* dec) {
    H264Dpb* dpb = &dec->dpb;
    const int cur = dpb->current;
    const int maxFrameNum = 1 << dec->sps.log2MaxFrameNum;
    if (dec->nalRefIdc != 0) {
        // Advanced even if the picture is not stored below. With maxFrameNum 16, frame_num 15 is
        // followed by 0.
        dec->expectedFrameNum = (dec->frameNum + 1) % maxFrameNum;
        if (dpb->mmcoCount < 0) {
            return;     // no slice carried a valid marking: the picture is not stored
        }
        bool longTerm = false;
        int longTermIdx = 0;
        int frameNum = dec->frameNum;
        if (dec->nalType == 5) {
            FlushAll(dpb);
            if (dpb->idrLongTerm) {
                longTerm = true;
                dpb->maxLongTermIdx = 0;
            } else {
                dpb->maxLongTermIdx = -1;
            }
        } else {
            for (int i = 0; i < dpb->mmcoWords; ++i) {
                uint32_t word = dpb->mmco[i];
                int op = static_cast<int>(word & 15);
                int value = static_cast<int>(word >> 4);
                int picNum = 0;
                if (op == 1 || op == 3) {
                    // Advancing i consumes the extra word the parser wrote for commands 1 and 3;
                    // both sides must keep this layout.
                    picNum = dec->frameNum - (static_cast<int>(dpb->mmco[++i]) + 1);
                }
                switch (op) {
                    case 1:
                        UnmarkShort(dec, picNum);
                        break;
                    case 2:
                        UnmarkLong(dpb, value);
                        break;
                    case 3:
                        for (int s = 0; s < dpb->shortCount; ++s) {
                            int f = dpb->shortList[s];
                            if (FrameNumWrap(dec, dpb->frames[f].frameNum) == picNum) {
                                UnmarkLong(dpb, value);
                                // The slot moves between lists, so it is not passed to FreeFrame,
                                // which would make it available for decoding while still
                                // referenced.
                                RemoveAt(dpb->shortList, &dpb->shortCount, s);
                                InsertLong(dpb, f, value);
                                break;
                            }
                        }
                        break;
                    case 4:
                        LimitLong(dpb, value - 1);
                        break;
                    case 5:
                        // After this command the picture counts as frame_num 0, so it is stored
                        // under 0 and the next expected number is 1.
                        FlushAll(dpb);
                        dpb->maxLongTermIdx = -1;
                        frameNum = 0;
                        dec->expectedFrameNum = 1;
                        break;
                    case 6:
                        UnmarkLong(dpb, value);
                        longTerm = true;
                        longTermIdx = value;
                        break;
                    default:
                        break;
                }
            }
        }
        // Also runs after explicit commands. If they left no room, the sliding window makes it and
        // a non-IDR picture is stored as short-term even if command 6 asked for long-term.
        if (dpb->shortCount + dpb->longCount >= dec->sps.numRefFrames) {
            MakeRoom(dec);
            longTerm = longTerm && dec->nalType == 5;
        }
        H264Frame* frame = &dpb->frames[cur];
        frame->frameNum = frameNum;
        frame->nonExisting = 0;
        if (longTerm) {
            InsertLong(dpb, cur, longTermIdx);
        } else {
            frame->shortTerm = 1;
            dpb->shortList[dpb->shortCount++] = cur;
        }
        dpb->lastRef = cur;
    } else {
        // A non-reference picture's slot goes to the back of the queue, so it is decoded into
        // again at once only if no other slot is free.
        FreeFrame(dpb, cur);
    }
    dpb->mmcoCount = -1;
    dpb->current = TakeFree(dpb);
}

// Does not touch lastRef, so reference lists can still fall back on a picture that was really
// stored.
void H264FillFrameNumGap(H264Decoder* dec, int frameNum) {
    H264Dpb* dpb = &dec->dpb;
    const int maxFrameNum = 1 << dec->sps.log2MaxFrameNum;
    const int limit = dec->sps.numRefFrames;
    // Long-term frames fill the whole window, so no short-term placeholder would fit.
    if (dpb->longCount >= limit) {
        dec->expectedFrameNum = frameNum;
        return;
    }
    // The modulo handles wrapping: with maxFrameNum 16, expected 14 and frameNum 2, the result is
    // 4, for 14, 15, 0 and 1.
    int missing = (frameNum - dec->expectedFrameNum + maxFrameNum) % maxFrameNum;
    int next = dec->expectedFrameNum;
    if (missing > limit) {
        // Only the last `limit` made-up frames could survive the sliding window.
        for (int i = 0; i < dpb->shortCount; ++i) {
            FreeFrame(dpb, dpb->shortList[i]);
        }
        dpb->shortCount = 0;
        next = (frameNum - limit + maxFrameNum) % maxFrameNum;
        missing = limit;
    }
    const int savedFrameNum = dec->frameNum;
    for (int i = 0; i < missing; ++i) {
        dec->frameNum = next;   // PicNum of the sliding window is relative to this frame
        MakeRoom(dec);
        // Stops here because TakeFree would otherwise evict a reference to get a slot.
        if (dpb->freeCount == 0) {
            break;
        }
        int f = TakeFree(dpb);
        H264Frame* frame = &dpb->frames[f];
        frame->frameNum = next;
        frame->nonExisting = 1;
        frame->shortTerm = 1;
        dpb->shortList[dpb->shortCount++] = f;
        next = (next + 1) % maxFrameNum;
    }
    dec->frameNum = savedFrameNum;
    dec->expectedFrameNum = frameNum;
}
