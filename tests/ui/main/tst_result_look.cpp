#include "WindowFixture.h"

#include "ui/main/Main.h"
#include "ui/main/ResultLook.h"

#include <QApplication>
#include <QLineEdit>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <cmath>
#include <memory>

Q_DECLARE_METATYPE(QPalette)

namespace {

// WCAG 2 relative luminance and contrast ratio, from the definition's own
// figures (sRGB threshold 0.03928), apart from the program's code.
double RelativeLuminance(const QColor &c) {
  const auto lin = [](double v) {
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

double ContrastRatio(const QColor &a, const QColor &b) {
  const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A dark theme as desktops ship them: light text on dark grey, and a
// disabled grey that reads at only about 3:1 on its field.
QPalette DarkPalette() {
  QPalette p(QColor(0x35, 0x35, 0x35));
  const auto all = [&p](QPalette::ColorRole role, QColor c) {
    p.setColor(QPalette::Active, role, c);
    p.setColor(QPalette::Inactive, role, c);
    p.setColor(QPalette::Disabled, role, c);
  };
  all(QPalette::Window, QColor(0x35, 0x35, 0x35));
  all(QPalette::WindowText, QColor(0xee, 0xee, 0xec));
  all(QPalette::Base, QColor(0x2d, 0x2d, 0x2d));
  all(QPalette::Text, QColor(0xee, 0xee, 0xec));
  all(QPalette::Button, QColor(0x3c, 0x3c, 0x3c));
  all(QPalette::ButtonText, QColor(0xee, 0xee, 0xec));
  p.setColor(QPalette::Disabled, QPalette::Base, QColor(0x32, 0x32, 0x32));
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x7c, 0x7c, 0x7c));
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x7c, 0x7c, 0x7c));
  return p;
}

QPalette LightFusionPalette() {
  std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
  return fusion->standardPalette();
}

// The strongest contrast between a drawn pixel of the field's text and the
// background drawn under it: the darkest glyph pixel on a light field, the
// lightest on a dark one. Small glyphs are smoothed at their edges and their
// stems rarely cover a whole pixel, so this is below the contrast of the
// nominal colour. The glyphs are the pixels that change when the text goes.
struct DrawnText {
  double contrast = 1;
  int pixels = 0;
  QColor extreme;
  QColor background;
};

DrawnText MeasureDrawnText(QLineEdit *field) {
  const QString text = field->text();
  const QImage shot = field->grab().toImage().convertToFormat(QImage::Format_RGB32);
  field->setText(QString());
  const QImage empty = field->grab().toImage().convertToFormat(QImage::Format_RGB32);
  field->setText(text);
  field->setCursorPosition(0);
  DrawnText drawn;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QRgb pixel = shot.pixel(x, y), under = empty.pixel(x, y);
      if (pixel == under)
        continue;
      ++drawn.pixels;
      const double ratio = ContrastRatio(QColor(pixel), QColor(under));
      if (ratio > drawn.contrast) {
        drawn.contrast = ratio;
        drawn.extreme = QColor(pixel);
        drawn.background = QColor(under);
      }
    }
  return drawn;
}

// A change of theme reaches the widgets through their windows' event
// queues, as it does in a running program.
void SwitchPalette(const QPalette &palette) {
  QApplication::setPalette(palette);
  QCoreApplication::processEvents();
}

// The rows of the palettes a result field is read in, plain and as a
// warning; the system's palette stands as an empty one.
void AddPaletteRows(bool withSystem) {
  QTest::addColumn<QPalette>("palette");
  QTest::addColumn<bool>("warning");
  for (bool warning : {false, true}) {
    const char *tail = warning ? ", warning" : "";
    QTest::newRow(qPrintable(QStringLiteral("light Fusion%1").arg(tail)))
        << LightFusionPalette() << warning;
    QTest::newRow(qPrintable(QStringLiteral("dark%1").arg(tail))) << DarkPalette() << warning;
    if (withSystem)
      QTest::newRow(qPrintable(QStringLiteral("system%1").arg(tail))) << QPalette() << warning;
  }
}

} // namespace

// The window as the other suites open it and drive it, by real clicks.
class UserWindow : public WindowFixture {
public:
  UserWindow() { openWindow(); }
  ~UserWindow() { closeWindow(); }
  using WindowFixture::chebyshev6;
  QLineEdit *field(const char *name) const { return edit(name); }
};

// The result fields, as the window shows them, in three palettes.
class TestResultLook : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void cleanup();
  void contrastOfKnownColours_data();
  void contrastOfKnownColours();
  void resultsRead_data();
  void resultsRead();
  void drawnBackgroundIsTheField();
  void glyphsReadAsDrawn_data();
  void glyphsReadAsDrawn();
  void warningSurvivesAPaletteChange();

private:
  QPalette system_;
};

void TestResultLook::initTestCase() {
  system_ = QApplication::palette();
}

void TestResultLook::cleanup() {
  SwitchPalette(system_);
}

// The helper above against figures published with the definition.
void TestResultLook::contrastOfKnownColours_data() {
  QTest::addColumn<QColor>("a");
  QTest::addColumn<QColor>("b");
  QTest::addColumn<double>("ratio");
  QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
  QTest::newRow("lightest grey that passes on white")
      << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
  QTest::newRow("old disabled grey on white")
      << QColor(0x80, 0x80, 0x80) << QColor(Qt::white) << 3.95;
  QTest::newRow("equal colours") << QColor(0x32, 0x32, 0x32) << QColor(0x32, 0x32, 0x32) << 1.0;
}

void TestResultLook::contrastOfKnownColours() {
  QFETCH(QColor, a);
  QFETCH(QColor, b);
  QFETCH(double, ratio);
  QVERIFY2(std::abs(ContrastRatio(a, b) - ratio) < 0.01,
           qPrintable(QString::number(ContrastRatio(a, b))));
}

void TestResultLook::resultsRead_data() {
  AddPaletteRows(true);
}

// The window is built under another palette and then switched to the row's,
// as a user's change of theme does, so the colours must be worked out again.
void TestResultLook::resultsRead() {
  QFETCH(QPalette, palette);
  QFETCH(bool, warning);
  const bool systemRow = palette.resolveMask() == 0;
  const QPalette target = systemRow ? system_ : palette;
  SwitchPalette(RelativeLuminance(target.color(QPalette::Base)) > 0.5 ? DarkPalette()
                                                                      : LightFusionPalette());
  TForm1 form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  if (warning)
    for (const char *name : kResultFields)
      ApplyResultLook(Control<QLineEdit>(&form, name), true);
  SwitchPalette(target);

  for (const char *name : kResultFields) {
    const auto *field = Control<QLineEdit>(&form, name);
    QVERIFY(!field->isEnabled());
    QVERIFY(field->isReadOnly());
    QCOMPARE(field->focusPolicy(), Qt::NoFocus);
    const QPalette p = field->palette();
    QCOMPARE(p.currentColorGroup(), QPalette::Disabled);
    const QColor text = p.color(QPalette::Text), background = p.color(QPalette::Base);
    // The normal field background of the row's palette, not a fixed white.
    QCOMPARE(background, target.color(QPalette::Active, QPalette::Base));
    const double ratio = ContrastRatio(text, background);
    QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2 on %3 is %4:1")
                                          .arg(name, text.name(), background.name())
                                          .arg(ratio)));
    if (warning) {
      // Red: the hue within 15 degrees of it, clearly coloured.
      const int hue = text.hslHue();
      QVERIFY2(hue <= 15 || hue >= 345, qPrintable(text.name()));
      QVERIFY2(text.hslSaturationF() >= 0.5, qPrintable(text.name()));
    } else {
      // Still a disabled field: its text is weaker than an editable one's.
      QVERIFY2(ratio < ContrastRatio(target.color(QPalette::Active, QPalette::Text), background),
               qPrintable(text.name()));
    }
    if (name == kResultFields[0])
      qInfo("%s: %s on %s, %.2f:1 (the palette's own disabled text: %s, %.2f:1)",
            QTest::currentDataTag(), qPrintable(text.name()), qPrintable(background.name()), ratio,
            qPrintable(target.color(QPalette::Disabled, QPalette::Text).name()),
            ContrastRatio(target.color(QPalette::Disabled, QPalette::Text),
                          target.color(QPalette::Disabled, QPalette::Base)));
  }
}

// What reaches the screen is the palette's field colour, so the figures
// above are those of the drawn field.
void TestResultLook::drawnBackgroundIsTheField() {
  SwitchPalette(DarkPalette());
  TForm1 form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  auto *field = Control<QLineEdit>(&form, "R11Edit");
  QCOMPARE(field->text(), QString("Complex"));
  const QImage shot = field->grab().toImage();
  const QColor drawn = shot.pixelColor(shot.width() - 6, shot.height() / 2);
  QCOMPARE(drawn.name(), DarkPalette().color(QPalette::Active, QPalette::Base).name());
}

void TestResultLook::glyphsReadAsDrawn_data() {
  AddPaletteRows(false);
}

// The text as it reaches the screen reads at 4.5:1, not only its colour:
// "Complex" and the unused capacitors' "1" at the start, then the nine
// numbers of a 6-pole design.
void TestResultLook::glyphsReadAsDrawn() {
  QFETCH(QPalette, palette);
  QFETCH(bool, warning);
  SwitchPalette(palette);
  UserWindow window;
  if (QTest::currentTestFailed())
    return;
  double weakest = 21;
  for (int design = 0; design < 2; ++design) {
    if (design == 1)
      window.chebyshev6();
    QList<const char *> names(std::begin(kResultFields), std::end(kResultFields));
    // A capacitor of a stage the filter lacks shows its one digit greyed.
    names << "C21Edit"
          << "C31Edit";
    for (const char *name : names) {
      QLineEdit *field = window.field(name);
      if (field->text().isEmpty() || field->isEnabled())
        continue;
      if (warning && name[0] == 'R')
        ApplyResultLook(field, true);
      const DrawnText drawn = MeasureDrawnText(field);
      const QString what =
          QStringLiteral("%1 \"%2\": %3 on %4 is %5:1")
              .arg(name, field->text(), drawn.extreme.name(), drawn.background.name())
              .arg(drawn.contrast, 0, 'f', 2);
      QVERIFY2(drawn.pixels > 20, qPrintable(what));
      QVERIFY2(drawn.contrast >= 4.5, qPrintable(what));
      weakest = std::min(weakest, drawn.contrast);
    }
  }
  QCOMPARE(window.field("R31Edit")->text(), QStringLiteral("212.096"));
  qInfo("%s: the weakest drawn text reads at %.2f:1", QTest::currentDataTag(), weakest);
}

void TestResultLook::warningSurvivesAPaletteChange() {
  QWidget window;
  auto *result = new QLineEdit(&window);
  QLineEdit &field = *result;
  field.setEnabled(false);
  ApplyResultLook(&field, true);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  SwitchPalette(DarkPalette());
  const QColor onDark = field.palette().color(QPalette::Disabled, QPalette::Text);
  SwitchPalette(LightFusionPalette());
  const QColor onLight = field.palette().color(QPalette::Disabled, QPalette::Text);
  // Light red on the dark field, dark red on the light one.
  QVERIFY2(onDark.lightnessF() > 0.5 && onLight.lightnessF() < 0.5,
           qPrintable(onDark.name() + ' ' + onLight.name()));
  ApplyResultLook(&field, false);
  QVERIFY(field.palette().color(QPalette::Disabled, QPalette::Text).hslSaturationF() < 0.2);
}

QTEST_MAIN(TestResultLook)
#include "tst_result_look.moc"
