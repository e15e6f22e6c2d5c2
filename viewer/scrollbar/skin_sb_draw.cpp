/*
 * Paints the skinned scroll bars by stretching pieces of one shared memory DC onto the DC that
 * comes with each notification. SkinSbCustomDraw decides by stage, bar and part, SkinSbSource
 * looks up the piece, and Stretch copies it. LoadBitmapIntoDC has to run first: until then
 * g_skin_dc is null and Stretch draws nothing, while the default painting is still suppressed.
 */
#include "viewer/scrollbar/skin_sb_draw.h"

#include "platform/ui/ui_gdi.h"
#include "viewer/resource_ids.h"

namespace {

// The negative width makes Stretch skip the piece, so callers need no test of their own.
constexpr SkinSbSourceRect kNone = {-1, -1, -1, -1};

// [bar][state: normal, hot, pressed][part]
constexpr SkinSbSourceRect kSources[2][3][8] = {
    {
        {{0, 0, 18, 18}, {0, 19, 18, 18}, {0, 83, 1, 18}, {0, 83, 1, 18}, kNone, {54, 0, 9, 18}, {63, 0, 1, 18}, {63, 0, 9, 18}},
        {{18, 0, 18, 18}, {18, 19, 18, 18}, {4, 83, 1, 18}, {4, 83, 1, 18}, kNone, {54, 19, 9, 18}, {63, 19, 1, 18}, {63, 19, 9, 18}},
        {{36, 0, 18, 18}, {36, 19, 18, 18}, {4, 83, 1, 18}, {4, 83, 1, 18}, kNone, {54, 38, 9, 18}, {63, 38, 1, 18}, {63, 38, 9, 18}},
    },
    {
        {{72, 0, 18, 17}, {72, 19, 18, 17}, {0, 112, 18, 1}, {0, 112, 18, 1}, kNone, {126, 0, 18, 9}, {126, 9, 18, 1}, {126, 9, 18, 9}},
        {{90, 0, 18, 17}, {90, 19, 18, 17}, {4, 83, 18, 1}, {4, 83, 18, 1}, kNone, {126, 19, 18, 9}, {126, 28, 18, 1}, {126, 28, 18, 9}},
        {{108, 0, 18, 17}, {108, 19, 18, 17}, {4, 83, 18, 1}, {4, 83, 18, 1}, kNone, {126, 38, 18, 9}, {126, 47, 18, 1}, {126, 47, 18, 9}},
    },
};

constexpr SkinSbSourceRect kCorner = {100, 100, 18, 18};

// Process-wide, for the life of the process.
ui::Bitmap* g_skin = nullptr;
ui::DC* g_skin_dc = nullptr;

void Stretch(ui::DC* dst, int32_t x, int32_t y, int32_t w, int32_t h, const SkinSbSourceRect& src) {
    // A thumb shorter than its two 9-pixel caps gives its middle a negative length, which ends
    // here.
    if (!g_skin_dc || w <= 0 || h <= 0 || src.width <= 0)
        return;
    dst->StretchBlt(x, y, w, h, g_skin_dc, src.x, src.y, src.width, src.height, ui::SRCCOPY);
}

}  // namespace

void LoadBitmapIntoDC() {
    if (g_skin_dc)
        return;
    g_skin = new ui::Bitmap;
    g_skin->LoadResource(res::kScrollBarSkin);
    g_skin_dc = new ui::DC;
    g_skin_dc->CreateCompatibleDC(nullptr);
    // g_skin stays selected in the DC, so the bitmap has to live as long as the DC is used as a
    // source.
    g_skin_dc->SelectBitmap(g_skin);
}

SkinSbSourceRect SkinSbSource(int32_t bar, int32_t part, uint32_t state) {
    if ((bar != 0 && bar != 1) || part < 0 || part > 7)
        return kNone;
    // States other than hot and pressed use the normal row. Bar 0, part 6, hot gives {63, 19, 1,
    // 18}.
    const int table = state == kSbStateHot ? 1 : state == kSbStatePressed ? 2 : 0;
    return kSources[bar][table][part];
}

uint32_t SkinSbCustomDraw(const SkinSbCustomDrawInfo* info) {
    // Tested before the bar, so the corner too is painted only in later stages.
    if (info->draw_stage == CDDS_PREPAINT)
        return CDRF_SKIPDEFAULT;
    const ui::Rect& r = info->rect;
    const int32_t w = r.Width();
    const int32_t h = r.Height();
    if (info->bar == 3) {
        Stretch(info->dc, r.left, r.top, w, h, kCorner);
        return CDRF_SKIPDEFAULT;
    }
    if (info->bar != 0 && info->bar != 1)
        return CDRF_DODEFAULT;
    if (info->draw_stage != CDDS_ITEMPREPAINT || r.IsEmpty())
        return CDRF_SKIPDEFAULT;
    // The caps keep their 9 pixels and only the middle grows: a horizontal thumb 50 wide gets 9 +
    // 32 + 9, the 32 stretched from a single source column.
    if (info->part == kSbThumb) {
        const SkinSbSourceRect first = SkinSbSource(info->bar, 5, info->state);
        const SkinSbSourceRect middle = SkinSbSource(info->bar, 6, info->state);
        const SkinSbSourceRect last = SkinSbSource(info->bar, 7, info->state);
        if (info->bar == 0) {
            Stretch(info->dc, r.left, r.top, 9, h, first);
            Stretch(info->dc, r.left + 9, r.top, w - 18, h, middle);
            Stretch(info->dc, r.right - 9, r.top, 9, h, last);
        } else {
            Stretch(info->dc, r.left, r.top, w, 9, first);
            Stretch(info->dc, r.left, r.top + 9, w, h - 18, middle);
            Stretch(info->dc, r.left, r.bottom - 9, w, 9, last);
        }
        return CDRF_SKIPDEFAULT;
    }
    // Part 4 yields kNone, so nothing is drawn and the default drawing stays off.
    Stretch(info->dc, r.left, r.top, w, h, SkinSbSource(info->bar, info->part, info->state));
    return CDRF_SKIPDEFAULT;
}
