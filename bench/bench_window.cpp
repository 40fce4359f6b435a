#include "core/StageCalc.h"
#include "core/StageWarnings.h"
#include "ui/Main.h"

#include <QComboBox>
#include <QTest>

// What one recomputation of the window costs now that it also decides the
// warning colour: the nine texts alone, the same with the stages' tolerance
// corners (the 64 corners of each sized stage, no response, no yield), and
// the whole recomputation as the window runs it on a change of type.
class BenchWindow : public QObject {
  Q_OBJECT

private slots:
  void textsAlone() {
    vimo::DesignState state;
    QBENCHMARK {
      const auto texts = vimo::CalcStages(state, vimo::Cheb3, vimo::Pole6, ".");
      QVERIFY(!texts[8].empty());
    }
  }
  void textsAndStagesAtRisk() {
    vimo::DesignState state;
    QBENCHMARK {
      const auto texts = vimo::CalcStages(state, vimo::Cheb3, vimo::Pole6, ".");
      const auto risk = vimo::StagesAtRisk(state, vimo::Cheb3, vimo::Pole6, {});
      QVERIFY(!texts[8].empty() && risk[2]);
    }
  }
  // Two types in turn, both 6-pole, so every step recomputes and the
  // warning colour stays on the same stages.
  void windowRecomputation() {
    TForm1 form;
    auto *type = form.findChild<QComboBox *>(QStringLiteral("F_Type"));
    auto *order = form.findChild<QComboBox *>(QStringLiteral("F_Pole"));
    order->setCurrentIndex(vimo::Pole6);
    int next = vimo::Cheb2;
    QBENCHMARK {
      type->setCurrentIndex(next);
      next = next == vimo::Cheb2 ? vimo::Cheb3 : vimo::Cheb2;
    }
  }
};

QTEST_MAIN(BenchWindow)
#include "bench_window.moc"
