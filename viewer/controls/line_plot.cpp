/*
 * Keeps a list of point series and draws them as polylines when the window is painted. AddSeries
 * copies the points, widens the X range and marks every layout stale; Paint then maps stale series
 * to pixels, thins them per column and reuses the result on later paints. Notify reports to the
 * parent with a synchronous message, so the parent's handler runs before the calling method ends.
 */
#include "viewer/controls/line_plot.h"

#include <algorithm>
#include <cstdint>

#include "platform/ui/ui_message.h"
#include "viewer/controls/memory_dc.h"

namespace {

const ui::Color kRulingColour = ui::Rgb(51, 51, 51);

// The points a polyline through `in` needs to colour the same pixels: of each run of
// points in one column, the first, the lowest, the highest and the last (a run's
// segments are vertical, so these cover the run's span, and the segments between
// columns are kept as they are).
void KeepColumnExtremes(const std::vector<ui::Point>& in, std::vector<ui::Point>* out) {
    out->clear();
    size_t run = 0;
    while (run < in.size()) {
        size_t end = run + 1;
        size_t low = run, high = run;
        while (end < in.size() && in[end].x == in[run].x) {
            if (in[end].y < in[low].y)
                low = end;
            if (in[end].y > in[high].y)
                high = end;
            ++end;
        }
        // The indices come out in ascending order. For one column with y values 5, 7, 9, 2, 4, 6,
        // low is 3 and high is 2, so keep is {0, 2, 3, 5} and the 7 and the 4 are dropped.
        size_t keep[4] = {run, std::min(low, high), std::max(low, high), end - 1};
        // Equal indices stand next to each other in keep, so comparing with the previous one is
        // enough to push each point once; SIZE_MAX matches no index.
        size_t last = SIZE_MAX;
        for (size_t k : keep) {
            if (k != last)
                out->push_back(in[k]);
            last = k;
        }
        run = end;
    }
}

}  // namespace

CPlotData::CPlotData(const std::string& series_name, ui::Color series_colour, int series_style,
                     const RkPointF* source, uint32_t n)
    : name(series_name), style(series_style), count(n), colour(series_colour) {
    // Without points the count is forced to 0 and the bounds stay at zero, so Paint never indexes
    // the empty vectors.
    if (n == 0 || !source) {
        count = 0;
        return;
    }
    points.assign(source, source + n);
    device_points.resize(n);
    min_x = max_x = source[0].x;
    min_y = max_y = source[0].y;
    for (const RkPointF& p : points) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
}

CLinePlot::~CLinePlot() {
    Destroy();
    series_.clear();
}

bool CLinePlot::Create(const ui::Rect& rect, uint32_t style, ui::Window* parent, int id) {
    return ui::Window::Create(parent, id, rect, style, "LinePlot");
}

void CLinePlot::Notify(int32_t code) {
    ui::Window* parent = GetParent();
    if (!parent)
        return;
    // The header lives on this stack frame, so the parent may read it only during the call.
    NMHDR header{this, static_cast<uintptr_t>(GetId()), code};
    ui::SendMessage(parent, ui::WM_NOTIFY, 0, reinterpret_cast<ui::LParam>(&header));
}

int CLinePlot::AddSeries(const std::string& name, ui::Color colour, int style, const RkPointF* points,
                         uint32_t count) {
    series_.emplace_back(name, colour, style, points, count);
    current_ = static_cast<int>(series_.size()) - 1;
    const CPlotData& added = series_.back();
    if (!x_fixed_) {
        x_min_ = std::min(x_min_, added.min_x);
        x_max_ = std::max(x_max_, added.max_x);
        // A wider range changes the scale for the older series too, not just for the new one.
        for (CPlotData& s : series_)
            s.layout_stale = true;
    }
    if (!y_fixed_) {
        y_min_ = std::min(y_min_, added.min_y);
        y_max_ = std::max(y_max_, added.max_y);
        for (CPlotData& s : series_)
            s.layout_stale = true;
    }
    Invalidate(true);
    Notify(kNotifySeries);
    return current_;
}

bool CLinePlot::RemoveSeries(int index) {
    const int count = static_cast<int>(series_.size());
    if (index < 0 || index >= count)
        return false;
    series_.erase(series_.begin() + index);
    if (current_ >= index) {
        // count is the size before the erase. With three series and current 2, removing index 1
        // gives min(1, 1) = 1, the same series at its new index.
        current_ = std::max(0, std::min(current_ - 1, count - 2));
        Notify(kNotifySeries);
    }
    Invalidate(true);
    return true;
}

void CLinePlot::RemoveAll() {
    series_.clear();
    if (IsCreated())
        Invalidate(true);
    current_ = -1;
}

bool CLinePlot::SetLimit(float* limit, bool fixed, float v) {
    if (fixed)
        return false;
    // Setting the value already in place counts as success but sends no notification, so a parent
    // that repeats the same limit while handling kNotifyLimits does not recurse.
    if (*limit == v)
        return true;
    *limit = v;
    Notify(kNotifyLimits);
    Invalidate(true);
    return true;
}

bool CLinePlot::SetXMin(const float& v) { return SetLimit(&x_min_, x_fixed_, v); }
bool CLinePlot::SetXMax(const float& v) { return SetLimit(&x_max_, x_fixed_, v); }
bool CLinePlot::SetYMin(const float& v) { return SetLimit(&y_min_, y_fixed_, v); }
bool CLinePlot::SetYMax(const float& v) { return SetLimit(&y_max_, y_fixed_, v); }

void CLinePlot::Paint() {
    ui::PaintDC paint(this);
    const ui::Rect client = GetClientRect();
    // Declared after paint, so it is destroyed first and copies the finished picture while the
    // paint DC is still open.
    CMemoryDC dc(&paint, &client);
    const int saved = dc.SaveDC();
    plot_rect_ = client;
    const ui::Rect& r = plot_rect_;
    dc.FillSolidRect(r, ui::Rgb(0, 0, 0));
    if (r.left < r.right) {
        ui::Pen ruling(kRulingColour);
        const ui::Pen* old_pen = dc.SelectPen(&ruling);
        const double band = static_cast<double>(r.Height()) / divisions_;
        for (int i = 0; i <= divisions_; ++i) {
            const int y = static_cast<int>(r.bottom - i * band);
            dc.MoveTo(r.left, y);
            dc.LineTo(r.right, y);
        }
        dc.SelectPen(old_pen);

        // The viewer never leaves a range empty; an empty one maps every point to the
        // plot's edge instead of dividing by zero.
        const double x_span = static_cast<double>(x_max_) - x_min_;
        const double y_span = static_cast<double>(y_max_) - y_min_;
        const double x_scale = x_span != 0.0 ? r.Width() / x_span : 0.0;
        const double y_scale = y_span != 0.0 ? r.Height() / y_span : 0.0;
        for (CPlotData& s : series_) {
            dc.IntersectClipRect(r);
            if (s.layout_stale) {
                for (uint32_t i = 0; i < s.count; ++i) {
                    const RkPointF& p = s.points[i];
                    // With X from 0 to 4 over 500 pixels the scale is 125, so x = 1.5 lands 187
                    // pixels right of the left edge. Y is subtracted from the bottom because
                    // device rows count downwards.
                    s.device_points[i] = ui::Point{r.left + static_cast<int>((p.x - x_min_) * x_scale),
                                                   r.bottom - static_cast<int>((p.y - y_min_) * y_scale)};
                }
                KeepColumnExtremes(s.device_points, &s.drawn_points);
                s.layout_stale = false;
            }
            // Series of other styles get a layout but no line.
            if (s.style == 0 && s.count > 0) {
                ui::Pen pen(s.colour);
                const ui::Pen* previous = dc.SelectPen(&pen);
                dc.Polyline(s.drawn_points.data(), static_cast<int>(s.drawn_points.size()));
                dc.SelectPen(previous);
            }
        }
    }
    dc.RestoreDC(saved);
}

ui::LResult CLinePlot::WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) {
    switch (msg) {
    case ui::WM_PAINT:
        Paint();
        return 0;
    // Paint fills the whole client area itself, so erasing first would only cause flicker.
    case ui::WM_ERASEBKGND:
        return 1;
    case ui::WM_SIZE: {
        const ui::LResult result = DefWindowProc(msg, wp, lp);
        for (CPlotData& s : series_)
            s.layout_stale = true;
        Invalidate(true);
        return result;
    }
    default:
        return ui::Window::WindowProc(msg, wp, lp);
    }
}
