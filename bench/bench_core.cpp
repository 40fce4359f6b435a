#include "core/NumberInput.h"
#include "core/StageCalc.h"

#include <QTest>

#include <string>

// Figures for the design core: one full recomputation with its nine texts,
// and the reading of typed texts, typical and hostile.
class BenchCore : public QObject {
  Q_OBJECT

private slots:
  void calcStagesSixPole() {
    vimo::DesignState state;
    state.Cap = {1.0, 4.7, 22.0};
    QBENCHMARK {
      const auto texts = vimo::CalcStages(state, 5, 3, ".");
      QVERIFY(texts[8].size() > 0);
    }
  }
  void readTypicalText() {
    QBENCHMARK {
      const auto v = vimo::ParseNumber("4.7", ".");
      QVERIFY(v.has_value());
    }
  }
  void readMegabyteOfDigits() {
    const std::string text = "0." + std::string(1 << 20, '3');
    QBENCHMARK {
      const auto v = vimo::ParseNumber(text, ".");
      QVERIFY(v.has_value());
    }
  }
  void rejectMegabyteOfSeparators() {
    const std::string text(1 << 20, '.');
    QBENCHMARK {
      QVERIFY(!vimo::ParseNumber(text, ".").has_value());
    }
  }
};

QTEST_GUILESS_MAIN(BenchCore)
#include "bench_core.moc"
