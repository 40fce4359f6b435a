#pragma once

#include <QString>

class QWidget;

// The program's two message boxes, both with the stop icon and one "OK"
// button centred below the text, which has the focus and answers Enter and
// Escape: the rejection of a typed text, and the general error report for
// whatever escapes an event handler.

// The title of the error report: the program file's name without its
// folder, cut at the first ".", capital first, the rest lower case
// ("FILTER.EXE" and "vimo" give "Filter" and "Vimo").
QString ApplicationTitle(const QString &programPath);

// The report ends every message with a full stop unless it already ends in
// "." or a character ordered before it.
QString ReportText(const QString &message);

// The system's critical-stop sound.
void CriticalStopSound();

// The answer to a rejected text, "Error" over `message`, centred on the
// screen. Modal: returns when the user has closed it, with `window` active
// again.
void ShowRejection(QWidget *window, const QString &message);

// The general error report: the message with its full stop, captioned with
// the application title, over `owner`'s window.
void ShowErrorReport(QWidget *owner, const QString &message);
