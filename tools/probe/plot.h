// Line and bar charts as PNG files, drawn with cairo, for zel-probe verify's report. Every
// chart compares series: series 0 is drawn solid blue, series 1 dashed orange (the bars in
// the same colours), named by the chart's legend.
#pragma once

#include <string>
#include <vector>

namespace probe {

struct Chart {
    int width = 800, height = 400;
    int cols = 1;                     // panels per row
    std::string xLabel, yLabel;       // units of the axes, written on each panel
    std::vector<std::string> legend;  // one name per series
};

struct Curve {
    std::vector<double> x, y;
};

struct LinePanel {
    std::string title;
    std::vector<Curve> series;
    bool logX = false;  // a logarithmic frequency axis
};

struct BarPanel {
    std::string title;
    std::vector<std::vector<double>> series;  // per series one value per group
    double floor = -120;                      // the bars rise from here
};

// Panels of curves, left to right and top to bottom. Throws Error when the file cannot be
// written.
void drawLines(const std::string& path, const Chart& chart, const std::vector<LinePanel>& panels);

// Panels of bars in groups named by groups, each group holding one bar per series.
void drawBars(const std::string& path, const Chart& chart, const std::vector<std::string>& groups,
              const std::vector<BarPanel>& panels);

}  // namespace probe
