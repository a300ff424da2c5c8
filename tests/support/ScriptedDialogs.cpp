/*
 * Answers the application's dialogs in tests: each call is logged and answered from the front of a
 * queue the test filled, or declined when that queue is empty. Save requests go into the same log
 * and answer queue as open requests.
 */
#include "ScriptedDialogs.h"

QMessageBox::StandardButton ScriptedDialogs::message(QWidget*, const QString& text,
                                                     const QString& caption, QMessageBox::Icon icon,
                                                     QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton defaultButton) {
    messages.push_back({text, caption, icon, buttons});
    if (!messageAnswers.empty()) {
        auto a = messageAnswers.front();
        messageAnswers.pop_front();
        return a;
    }
    // Without a queued answer, the fallback is the caller's default button, then Cancel, then No,
    // else Ok. An unscripted question thus takes the declining choice when one is offered.
    if (defaultButton != QMessageBox::NoButton) return defaultButton;
    if (buttons.testFlag(QMessageBox::Cancel)) return QMessageBox::Cancel;
    if (buttons.testFlag(QMessageBox::No)) return QMessageBox::No;
    return QMessageBox::Ok;
}

FileDialogResult ScriptedDialogs::openFile(QWidget*, const FileDialogRequest& request) {
    fileRequests.push_back(request);
    if (fileAnswers.empty()) return {};
    auto a = fileAnswers.front();
    fileAnswers.pop_front();
    return a;
}

FileDialogResult ScriptedDialogs::saveFile(QWidget* parent, const FileDialogRequest& request) {
    return openFile(parent, request);
}

int ScriptedDialogs::exec(QDialog& dialog) {
    dialogsShown.push_back(dialog.windowTitle());
    if (dialogAnswers.empty()) return QDialog::Rejected;
    auto handler = std::move(dialogAnswers.front());
    dialogAnswers.pop_front();
    const int result = handler(dialog);
    // The handler's result is also stored on the dialog, so code that reads dialog.result()
    // afterwards sees the same answer.
    dialog.setResult(result);
    return result;
}

QColor ScriptedDialogs::chooseColor(QWidget*, const QColor& initial, bool* ok) {
    if (colorAnswers.empty()) {
        // With no queued colour, a cancel is reported through ok when it is given, and the initial
        // colour is handed back.
        if (ok) *ok = false;
        return initial;
    }
    QColor c = colorAnswers.front();
    colorAnswers.pop_front();
    if (ok) *ok = true;
    return c;
}

QFont ScriptedDialogs::chooseFont(QWidget*, const QFont& initial, bool* ok) {
    if (fontAnswers.empty()) {
        if (ok) *ok = false;
        return initial;
    }
    QFont f = fontAnswers.front();
    fontAnswers.pop_front();
    if (ok) *ok = true;
    return f;
}
