// The acceleration graph: ruling, mapping of points into the window, the growing X range
// and the fixed Y range, the parent's notifications, series removal and resizing.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/ui_message.h"
#include "tests/platform/ui/ui_test_env.h"
#include "platform/ui/ui_gdi.h"
#include "viewer/controls/line_plot.h"

namespace {

constexpr ui::Color kRuling = ui::Rgb(51, 51, 51);
constexpr ui::Color kBlack = ui::Rgb(0, 0, 0);
constexpr ui::Color kRed = ui::Rgb(255, 0, 0);
constexpr ui::Color kGreen = ui::Rgb(0, 255, 0);

class Parent : public ui::Window {
public:
    ui::LResult WindowProc(uint32_t msg, ui::WParam wp, ui::LParam lp) override {
        if (msg == ui::WM_NOTIFY) {
            const auto* header = reinterpret_cast<const NMHDR*>(lp);
            codes.push_back(header->code);
            ids.push_back(header->idFrom);
        }
        return ui::Window::WindowProc(msg, wp, lp);
    }
    std::vector<int32_t> codes;
    std::vector<uintptr_t> ids;
};

class LinePlot : public ::testing::Test {
protected:
    void SetUp() override {
        rrtest::StartUiForTest();
        ASSERT_TRUE(parent_.Create(nullptr, 0, ui::Rect{0, 0, 300, 200}, ui::WS_VISIBLE, "parent"));
        ASSERT_TRUE(plot_.Create(ui::Rect{0, 0, 100, 80}, ui::WS_CHILD | ui::WS_VISIBLE, &parent_, 459));
        parent_.codes.clear();
    }
    void TearDown() override { parent_.Destroy(); }

    ui::Color Pixel(int x, int y) const { return plot_.Surface().GetPixel(x, y); }
    int RowCount(int y, ui::Color c) const {
        int n = 0;
        for (int x = 0; x < plot_.GetClientRect().Width(); ++x)
            n += Pixel(x, y) == c;
        return n;
    }

    Parent parent_;
    CLinePlot plot_;
};

TEST_F(LinePlot, EmptyGraphIsBlackWithFiveRulingLines) {
    EXPECT_EQ(plot_.GetWindowText(), "LinePlot");
    plot_.UpdateWindow();
    // Height 80, four bands of 20: lines at 80 (below the last row), 60, 40, 20 and 0.
    for (int y : {0, 20, 40, 60})
        EXPECT_EQ(RowCount(y, kRuling), 100) << y;
    for (int y : {1, 19, 21, 59, 61, 79})
        EXPECT_EQ(RowCount(y, kBlack), 100) << y;
}

TEST_F(LinePlot, PointsMapIntoTheRangesAndOutOfRangeIsCut) {
    const RkPointF zero_line[] = {{0.0f, 0.0f}, {4.0f, 0.0f}};
    const RkPointF above[] = {{0.0f, 300.0f}, {4.0f, 300.0f}};
    const RkPointF rising[] = {{0.0f, -256.0f}, {2.0f, 0.0f}};
    plot_.AddSeries("Z", kRed, 0, zero_line, 2);
    plot_.AddSeries("Y", kGreen, 0, above, 2);
    plot_.AddSeries("X", ui::Rgb(128, 255, 255), 0, rising, 2);
    plot_.UpdateWindow();
    // y = 0 lies at the middle row, over the ruling; x = 4 maps to column 100, just
    // past the last one.
    EXPECT_EQ(RowCount(40, kRed), 100);
    // y = 300 lies above the top: nothing green anywhere.
    for (int y = 0; y < 80; ++y)
        ASSERT_EQ(RowCount(y, kGreen), 0) << y;
    // (0, -256) maps to the bottom edge (80, cut), (2, 0) to (50, 40).
    EXPECT_EQ(Pixel(25, 60), ui::Rgb(128, 255, 255));
    EXPECT_EQ(Pixel(45, 44), ui::Rgb(128, 255, 255));
    EXPECT_EQ(Pixel(50, 40), kRed);  // the polyline's end point is left out
}

TEST_F(LinePlot, XRangeGrowsToTheDataAndYRangeStaysFixed) {
    float four = 4.0f;
    EXPECT_TRUE(plot_.SetXMax(four));
    EXPECT_TRUE(parent_.codes.empty());  // unchanged value: no notification
    float zero = 0.0f, top = 255.0f;
    EXPECT_FALSE(plot_.SetYMin(zero));
    EXPECT_FALSE(plot_.SetYMax(top));
    EXPECT_EQ(plot_.YMin(), -256.0f);
    EXPECT_EQ(plot_.YMax(), 256.0f);

    const RkPointF inside[] = {{1.0f, 5.0f}, {3.0f, 6.0f}};
    EXPECT_EQ(plot_.AddSeries("a", kRed, 0, inside, 2), 0);
    EXPECT_EQ(plot_.XMin(), 0.0f);
    EXPECT_EQ(plot_.XMax(), 4.0f);
    const RkPointF wide[] = {{0.0f, 0.0f}, {15.0f, 1.0f}, {30.0f, 2.0f}};
    EXPECT_EQ(plot_.AddSeries("b", kRed, 0, wide, 3), 1);
    EXPECT_EQ(plot_.XMax(), 30.0f);
    EXPECT_EQ(plot_.CurrentSeries(), 1);
    EXPECT_EQ(parent_.codes, (std::vector<int32_t>{CLinePlot::kNotifySeries, CLinePlot::kNotifySeries}));
    EXPECT_EQ(parent_.ids.back(), 459u);

    float five = 5.0f;
    parent_.codes.clear();
    EXPECT_TRUE(plot_.SetXMin(five));
    EXPECT_EQ(parent_.codes, (std::vector<int32_t>{CLinePlot::kNotifyLimits}));
    // An empty series has all-zero bounds: it takes the range back to 0.
    plot_.AddSeries("empty", kRed, 0, nullptr, 0);
    EXPECT_EQ(plot_.XMin(), 0.0f);
    EXPECT_EQ(plot_.Series().back().count, 0u);
    plot_.UpdateWindow();  // paints an empty series without trouble
}

TEST_F(LinePlot, RemovingSeriesMovesTheCurrentOneAndNotifies) {
    const RkPointF p[] = {{0.0f, 0.0f}, {1.0f, 1.0f}};
    for (const char* name : {"X", "Y", "Z"})
        plot_.AddSeries(name, kRed, 0, p, 2);
    parent_.codes.clear();
    EXPECT_FALSE(plot_.RemoveSeries(3));
    EXPECT_FALSE(plot_.RemoveSeries(-1));
    EXPECT_TRUE(parent_.codes.empty());

    EXPECT_TRUE(plot_.RemoveSeries(0));  // current 2 -> 1
    EXPECT_EQ(plot_.CurrentSeries(), 1);
    EXPECT_EQ(parent_.codes, (std::vector<int32_t>{CLinePlot::kNotifySeries}));
    EXPECT_EQ(plot_.Series()[0].name, "Y");
    EXPECT_TRUE(plot_.RemoveSeries(0));  // current 1 -> 0
    EXPECT_EQ(plot_.CurrentSeries(), 0);
    parent_.codes.clear();
    plot_.AddSeries("W", kRed, 0, p, 2);  // current 1
    EXPECT_TRUE(plot_.RemoveSeries(0));   // 1 -> 0
    EXPECT_TRUE(plot_.RemoveSeries(0));   // the last one: current stays 0
    EXPECT_EQ(plot_.CurrentSeries(), 0);
    EXPECT_TRUE(plot_.Series().empty());
    plot_.RemoveAll();
    EXPECT_EQ(plot_.CurrentSeries(), -1);
}

// Thousands of points over a hundred columns (an hour of records) are drawn through a
// few per column, yet colour exactly the pixels a line through every point colours.
TEST_F(LinePlot, DenseSeriesDrawsTheSamePixelsThroughFewerPoints) {
    std::vector<RkPointF> points;
    uint32_t noise = 12345;
    for (int i = 0; i < 36000; ++i) {
        noise = noise * 1103515245u + 12345u;
        points.push_back({static_cast<float>(i * 100), static_cast<float>(static_cast<int>(noise >> 16) % 300 - 150)});
    }
    plot_.AddSeries("X", kRed, 0, points.data(), static_cast<uint32_t>(points.size()));
    plot_.UpdateWindow();
    const CPlotData& series = plot_.Series()[0];
    ASSERT_EQ(series.device_points.size(), points.size());
    EXPECT_LE(series.drawn_points.size(), 4u * 101);

    ui::Bitmap reference;
    reference.Create(100, 80);
    ui::DC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectBitmap(&reference);
    dc.FillSolidRect(ui::Rect{0, 0, 100, 80}, kBlack);
    ui::Pen pen(kRed);
    dc.SelectPen(&pen);
    dc.Polyline(series.device_points.data(), static_cast<int>(series.device_points.size()));
    int red = 0;
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 100; ++x) {
            const bool drawn = Pixel(x, y) == kRed;
            ASSERT_EQ(drawn, reference.GetPixel(x, y) == kRed) << x << "," << y;
            red += drawn;
        }
    }
    EXPECT_GT(red, 1000);
}

TEST_F(LinePlot, ResizeRecomputesTheDevicePoints) {
    const RkPointF zero_line[] = {{0.0f, 0.0f}, {4.0f, 0.0f}};
    plot_.AddSeries("Z", kRed, 0, zero_line, 2);
    plot_.UpdateWindow();
    EXPECT_EQ(RowCount(40, kRed), 100);
    plot_.MoveWindow(ui::Rect{0, 0, 200, 120}, true);
    plot_.UpdateWindow();
    EXPECT_EQ(RowCount(60, kRed), 200);
    EXPECT_EQ(RowCount(40, kRed), 0);

    // An X range of zero width maps every point to the left edge instead of dividing
    // by zero.
    float zero = 0.0f;
    EXPECT_TRUE(plot_.SetXMax(zero));
    plot_.MoveWindow(ui::Rect{0, 0, 100, 80}, true);
    plot_.UpdateWindow();
    EXPECT_EQ(RowCount(40, kRed), 0);
    EXPECT_EQ(plot_.Series()[0].device_points[1].x, 0);
}

}  // namespace
