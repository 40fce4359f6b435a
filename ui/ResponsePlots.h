#pragma once

#include "ui/CurvePlot.h"

#include "core/Figure.h"

#include <vector>

// The four plots of the response window. Each names its own class and
// object, so that the window, its tests and a screen reader tell them apart.

// The gain in dB against frequency down to the lowest level the curves
// reach, with the passband in detail in an inset, the level 3.01 dB below
// the DC gain and the corner F marked.
class MagnitudePlot : public CurvePlot {
  Q_OBJECT

public:
  explicit MagnitudePlot(QWidget *parent = nullptr);
  // The DC gain the −3 dB level is drawn under, and the typed corner F.
  void setMarks(vimo::Figure dcGainDb, double cornerKHz);

protected:
  QString yText(double y) const override;
  QString yUnit() const override;
  void yRange(double &lo, double &hi, double &major, double &minor) const override;
  std::vector<QRectF> drawExtras(QPainter &p, const QRectF &area, const PlotColours &c) override;

private:
  vimo::Figure dcGainDb_;
  double cornerKHz_ = 0;
};

// The unwrapped phase in degrees against frequency, F marked.
class PhasePlot : public CurvePlot {
  Q_OBJECT

public:
  explicit PhasePlot(QWidget *parent = nullptr);
  void setCorner(double cornerKHz);

protected:
  QString yText(double y) const override;
  QString yUnit() const override;
  void yRange(double &lo, double &hi, double &major, double &minor) const override;
  std::vector<QRectF> drawExtras(QPainter &p, const QRectF &area, const PlotColours &c) override;

private:
  double cornerKHz_ = 0;
};

// The group delay against frequency, in the unit that suits its size (µs,
// ms, …), F marked.
class DelayPlot : public CurvePlot {
  Q_OBJECT

public:
  explicit DelayPlot(QWidget *parent = nullptr);
  void setCorner(double cornerKHz);

protected:
  QString yText(double y) const override;
  QString yUnit() const override;
  void yRange(double &lo, double &hi, double &major, double &minor) const override;
  std::vector<QRectF> drawExtras(QPainter &p, const QRectF &area, const PlotColours &c) override;

private:
  // µs to the axis's unit.
  double scale() const;
  double cornerKHz_ = 0;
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
  void yRange(double &lo, double &hi, double &major, double &minor) const override;
  std::vector<QRectF> drawExtras(QPainter &p, const QRectF &area, const PlotColours &c) override;

private:
  vimo::Figure settlingUs_;
};

// The output noise density in nV/√Hz against frequency, on a logarithmic
// axis from the lowest level to the highest: the total as a solid line,
// the resistors' alone dashed, each stage's part thin beside them, F
// marked. The two curve slots hold the resistors' (ideal) and the total
// (built); the stages are drawn over them.
class NoisePlot : public CurvePlot {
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
  QString yText(double y) const override;
  QString yUnit() const override;
  void yRange(double &lo, double &hi, double &major, double &minor) const override;
  std::vector<QRectF> drawExtras(QPainter &p, const QRectF &area, const PlotColours &c) override;

private:
  // From nV/√Hz to the prefix that suits the total's highest value.
  double scale() const;

  std::vector<std::vector<double>> stages_;
  double cornerKHz_ = 0;
};
