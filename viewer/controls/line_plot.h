// CLinePlot: the acceleration graph, a child window that draws named series of (x, y)
// points as coloured polylines over a black background ruled with grey lines.
//
// The X range (initially 0 to 4) grows to take in every added series; the Y range is
// fixed at -256 to 256 for the window's life (its setters refuse). Series are mapped into
// the client area lazily at paint time and kept until a WM_SIZE or the next AddSeries
// marks them stale; points outside the ranges are cut off at the plot's edges. Where
// many points fall in one pixel column (an hour of records over 500 pixels), the line
// is drawn through the column's first, lowest, highest and last point only, which
// colours the same pixels at a fraction of the cost.
//
// The parent hears of changes through WM_NOTIFY (sent, wParam 0, lParam an NMHDR):
// kNotifySeries after a series was added or a removal at or below the current series,
// kNotifyLimits after an axis limit changed. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/ui_types.h"
#include "platform/ui/ui_window.h"
#include "viewer/model/data_track_records.h"

// The header of a WM_NOTIFY.
struct NMHDR {
    ui::Window* hwndFrom;
    uintptr_t idFrom;
    int32_t code;
};

// One series: its points, their device positions and bounds.
class CPlotData {
public:
    CPlotData(const std::string& name, ui::Color colour, int style, const RkPointF* points, uint32_t count);
    virtual ~CPlotData() = default;
    CPlotData(const CPlotData&) = default;
    CPlotData& operator=(const CPlotData&) = default;

    std::string name;
    int style = 0;
    std::vector<RkPointF> points;
    std::vector<ui::Point> device_points;
    // The device points the line is drawn through: per run of points in one pixel
    // column, its first, lowest, highest and last, in their order.
    std::vector<ui::Point> drawn_points;
    uint32_t count = 0;
    ui::Color colour = 0;
    bool layout_stale = true;
    float min_x = 0.0f, max_x = 0.0f, min_y = 0.0f, max_y = 0.0f;
};

class CLinePlot : public ui::Window {
public:
    static constexpr int32_t kNotifySeries = 1124;
    static constexpr int32_t kNotifyLimits = 1125;

    CLinePlot() = default;
    ~CLinePlot() override;

    // Window name "LinePlot".
    bool Create(const ui::Rect& rect, uint32_t style, ui::Window* parent, int id);

    // Adds a copy of the points as a new series; the result is its index, which becomes
    // the current series.
    int AddSeries(const std::string& name, ui::Color colour, int style, const RkPointF* points, uint32_t count);
    bool RemoveSeries(int index);
    void RemoveAll();

    // False when the axis is fixed (Y always is).
    bool SetXMin(const float& v);
    bool SetXMax(const float& v);
    bool SetYMin(const float& v);
    bool SetYMax(const float& v);

    float XMin() const { return x_min_; }
    float XMax() const { return x_max_; }
    float YMin() const { return y_min_; }
    float YMax() const { return y_max_; }
    int CurrentSeries() const { return current_; }
    const std::vector<CPlotData>& Series() const { return series_; }

    ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override;

private:
    bool SetLimit(float* limit, bool fixed, float v);
    void Notify(int32_t code);
    void Paint();

    int divisions_ = 4;
    float x_min_ = 0.0f;
    float x_max_ = 4.0f;
    float y_min_ = -256.0f;
    float y_max_ = 256.0f;
    int current_ = -1;
    bool x_fixed_ = false;
    bool y_fixed_ = true;
    ui::Rect plot_rect_;
    std::vector<CPlotData> series_;
};
