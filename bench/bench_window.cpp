#include "core/StageCalc.h"
#include "core/StageWarnings.h"
#include "ui/Main.h"
#include "ui/ResultLook.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

// What one recomputation of the window costs now that it also decides the
// warning colour: the nine texts alone, the same with the stages' tolerance
// corners (the 64 corners of each sized stage, no response, no yield), and
// the whole recomputation as the window runs it on a change of type; and
// the result fields' colours worked out for a palette not seen before, as
// the window does once as it opens.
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
  void resultColoursForANewPalette_data() {
    QTest::addColumn<bool>("warning");
    QTest::newRow("grey") << false;
    QTest::newRow("warning red") << true;
  }
  // Every step gives the field a background it has not had, so nothing is
  // remembered; the glyphs themselves are, as they are in a window that
  // has painted once.
  void resultColoursForANewPalette() {
    QFETCH(bool, warning);
    QWidget window;
    QFont face(QStringLiteral("Liberation Sans"));
    face.setPixelSize(10);
    window.setFont(face);
    auto *field = new QLineEdit(QStringLiteral("212.096"), &window);
    field->setEnabled(false);
    ApplyResultLook(field, warning);
    int shade = 0;
    QColor base;
    QBENCHMARK {
      base = QColor(255 - shade / 4096 % 64, 255 - shade % 64, 255 - shade / 64 % 64);
      ++shade;
      QPalette palette = window.palette();
      palette.setColor(QPalette::Base, base);
      window.setPalette(palette);
    }
    // The field took the look of the last palette.
    QCOMPARE(field->palette().color(QPalette::Disabled, QPalette::Base), base);
  }
};

QTEST_MAIN(BenchWindow)
#include "bench_window.moc"
