// What the user composes through an input method belongs to the box it is
// composed in: it is confirmed there, once, before anything takes the box's
// text or the keys.  One rule for both programs.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// Watches the whole application.  Every click, every key that opens a
// menu or runs a command, every dialog, menu or message box that opens,
// every window that closes (by its own button, by code or by the window
// manager) and every move of the keyboard inside a window first confirms
// the composition in progress: the input method is asked to confirm it
// (fcitx5 does so at once, ibus answers a moment later and is waited for,
// bounded); an input method that has not answered by then leaves the text
// as the user saw it, entered into the box it was composed in.  Its answer,
// when it comes later, repeats text already entered and is dropped,
// wherever the keyboard is by then: until the input method shows a new
// composition, nothing it confirms is entered: that ends with the one
// confirmation dropped, or when it shows a composition again.  A
// composition taken back (Backspace, Esc) is never entered later: only
// the input method's answer that follows at once, while the window keeps
// the keyboard, confirms it.
// A menu key (Alt with a letter) while composing goes to the menu and not
// through the input method, which may be slow to pass it on or keep it:
// the composition is confirmed here, and the keys that follow reach the
// menu until it closes.
// A window that loses the keyboard is left to the input method, which
// confirms then by itself.
// While a menu is open the focused window takes no composition, so the
// menu's keys reach the menu and not the box behind it.
// One watcher acts at a time: the one made last (Instance()).
class TComposition : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit TComposition(QObject* parent = nullptr);
    ~TComposition() override;

    // Confirms the composition in progress now (nothing when none).
    void Commit();
    bool Composing() const { return !Preedit.isEmpty(); }
    // True while a popup (a menu) of the application is open.
    bool PopupOpen() const;
    // How long the input method's answer is waited for, in ms.
    int AnswerWait = 2000;

    static TComposition* Instance();

    // True from a menu key pressed while composing until the menu it
    // opens closes: the keys do not go through the input method.
    bool MenuKeysOpen() const { return MenuKeys; }
    // A key from the display, before the input method sees it: Alt with a
    // key while composing turns the input method off for the keys of the
    // menu.  (Called by the native filter; tests call it directly.)
    void KeyFromDisplay(bool alt, bool ctrl);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    bool CommitBefore(QObject* receiver);
    void PopupsChanged();
    void InputMethodEvent(QObject* watched, QEvent* e);
    void Trace(const char* what, const QString& text);
    const QString TracePath;
    QString Preedit;            // the composition as the input method shows it
    QPointer<QObject> Holder;   // the box it is shown in
    // Text entered for the input method when it did not answer in time:
    // what it confirms until it shows another composition is that text
    // again.
    QString Late;
    bool LateShownEmpty = false;  // an empty composition shown since
    // A composition that went without being confirmed, and whether its
    // confirmation may still come from the input method: only the message
    // that follows at once (in the same moment, no click or key of the
    // user between, the same window with the keyboard); after that, a
    // confirmation of it is Qt's ibus plug-in confirming what it still
    // holds as the focus moves.
    QString Withdrawn;
    bool WithdrawnAnswerable = false;
    QElapsedTimer WithdrawnAt;
    QObject* WithdrawnWindow = nullptr;
    bool WithdrawnAnswerableNow() const;
    void SetMenuKeys(bool on);
    bool MenuKeys = false;
    bool MenuKeyDelivered = false;
    bool Committing = false;
    bool Guarded = false;       // an object answers a query asked through the filter
    QList<QPointer<QWidget>> Popups;
};
