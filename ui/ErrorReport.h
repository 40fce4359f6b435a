#pragma once

#include <QString>

#include <functional>

class QWidget;

// The title of the program's message boxes: the program file's name without
// its folder, cut at the first ".", capital first, the rest lower case
// ("FILTER.EXE" and "vimo" give "Filter" and "Vimo").
QString ApplicationTitle(const QString &programPath);

// The report ends every message with a full stop unless it already ends in
// "." or a character ordered before it.
QString ReportText(const QString &message);

// Shows the general error report: stop icon, one OK button, the
// application title as caption.
void ShowErrorReport(QWidget *owner, const QString &message);

// The one boundary between Qt's event dispatch and the program's handlers:
// whatever a handler throws ends here as an error report, and the program
// goes on. No C++ exception ever unwinds through Qt's own frames.
void RunGuarded(QWidget *owner, const std::function<void()> &handler) noexcept;
