#pragma once

#include "ui/plot/CurvePlot.h"

#include "core/numeric/Figure.h"

#include <vector>

// The plots of the response window. Each names its own class and object,
// so that the window, its tests and a screen reader tell them apart.

// A plot against frequency with the corner F marked, as the window's
// design has it; nothing is marked while no corner is set.
class CornerPlot : public CurvePlot {
  Q_OBJECT

public:
  void setCorner(double cornerKHz);

protected:
  CornerPlot(QString title, QWidget *parent);
  double cornerKHz() const { return cornerKHz_; }
  // The mark labelled "F".
  std::vector<QRectF> drawExtras(const PlotPainter &p, const QRectF &area,
                                 const PlotColours &c) override;

private:
  double cornerKHz_ = 0;
};

// A plot against frequency whose y axis is in an SI unit with the prefix
// that suits the largest value of one of its curves (µs or ms, nV/√Hz or
// µV/√Hz), in whole steps of that unit from zero.
class PrefixedAxisPlot : public CornerPlot {
  Q_OBJECT

protected:
  struct Unit {
    QString symbol;    // without its prefix: "s"
    double perValue;   // one of the curves' values in that unit: 1e-6 for µs
    bool sizedByBuilt; // the prefix from the built curve, else the ideal one
    int digits;        // significant digits of a value
    bool belowZero;    // negative values take the axis under zero
  };
  PrefixedAxisPlot(QString title, Unit unit, QWidget *parent);

  QString yText(double y) const override;
  QString yUnit() const override;
  plot::LinearAxis yAxis(double lo, double hi) const override;

private:
  // The curve whose largest value picks the prefix.
  const std::vector<double> &sizedBy() const;
  // From the curves' values to the axis's unit.
  double scale() const;

  Unit unit_;
};

// The gain in dB against frequency down to the lowest level the curves
// reach, with the passband in detail in an inset, the level 3.01 dB below
// the DC gain and the corner F marked.
class MagnitudePlot : public CornerPlot {
  Q_OBJECT

public:
  explicit MagnitudePlot(QWidget *parent = nullptr);
  // The DC gain the −3 dB level is drawn under, and the typed corner F.
  void setMarks(vimo::Figure dcGainDb, double cornerKHz);

protected:
  QString yText(double y) const override;
  QString yUnit() const override;
  plot::LinearAxis yAxis(double lo, double hi) const override;
  std::vector<QRectF> drawExtras(const PlotPainter &p, const QRectF &area,
                                 const PlotColours &c) override;

private:
  vimo::Figure dcGainDb_;
};

// The unwrapped phase in degrees against frequency, F marked.
class PhasePlot : public CornerPlot {
  Q_OBJECT

public:
  explicit PhasePlot(QWidget *parent = nullptr);

protected:
  QString yText(double y) const override;
  QString yUnit() const override;
  plot::LinearAxis yAxis(double lo, double hi) const override;
};

// The group delay against frequency, in the unit that suits its size (µs,
// ms, …), F marked.
class DelayPlot : public PrefixedAxisPlot {
  Q_OBJECT

public:
  explicit DelayPlot(QWidget *parent = nullptr);
};

// The step response over the DC gain against time, the ±1 % band around
// the final value and the settling time as built marked; the overshoot and
// the settling time are read out in the notes.
class StepPlot : public CurvePlot {
  Q_OBJECT

public:
  explicit StepPlot(QWidget *parent = nullptr);
  void setSettling(vimo::Figure builtSettlingUs);

protected:
  QString yText(double y) const override;
  QString yUnit() const override;
  plot::LinearAxis yAxis(double lo, double hi) const override;
  std::vector<QRectF> drawExtras(const PlotPainter &p, const QRectF &area,
                                 const PlotColours &c) override;

private:
  vimo::Figure settlingUs_;
};

// The output noise density in nV/√Hz against frequency, on a logarithmic
// axis from the lowest level to the highest: the total as a solid line,
// the resistors' alone dashed, each stage's part thin beside them, F
// marked. The two curve slots hold the resistors' (ideal) and the total
// (built); the stages are drawn over them.
class NoisePlot : public PrefixedAxisPlot {
  Q_OBJECT

public:
  explicit NoisePlot(QWidget *parent = nullptr);
  void setStages(std::vector<std::vector<double>> stageNv, double cornerKHz);
  QStringList readout() const override;
  std::size_t stageCount() const { return stages_.size(); }
  // The unit of the density axis: nV/√Hz, µV/√Hz or mV/√Hz, as the
  // total's highest value suits.
  QString yAxisUnit() const { return yUnit(); }

protected:
  std::vector<QRectF> drawExtras(const PlotPainter &p, const QRectF &area,
                                 const PlotColours &c) override;

private:
  std::vector<std::vector<double>> stages_;
};
