#include "composition.h"

#include <QApplication>
#include <QEventLoop>
#include <QFocusEvent>
#include <QFile>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdint>

namespace {
TComposition* TheComposition = nullptr;

// How long after a composition went without being confirmed the input
// method's confirmation of it may follow (the same answer, a message
// later), in ms.
constexpr int WithdrawnAnswerMs = 50;

// A key event of the X display as the xcb connection reads it.
struct TXcbKeyEvent {
    uint8_t response_type;
    uint8_t detail;
    uint16_t sequence;
    uint32_t time, root, event, child;
    int16_t root_x, root_y, event_x, event_y;
    uint16_t state;
    uint8_t same_screen, pad0;
};
constexpr uint8_t XcbKeyPress = 2;
constexpr uint16_t XcbControlMask = 4, XcbAltMask = 8;

// Keys that the input method passes on while composing and that run a
// command: with Alt, Ctrl or Meta, and the function keys.
bool CommandKey(const QKeyEvent* k) {
    if (k->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)) return true;
    return k->key() >= Qt::Key_F1 && k->key() <= Qt::Key_F35;
}
// The window (a QWindow, or a widget that is a window) that has the
// keyboard.
bool HasKeyboard(QObject* o) {
    const QWindow* focus = QGuiApplication::focusWindow();
    if (o->isWindowType()) return o == focus;
    if (!o->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(o);
    return w->isWindow() && (w == QApplication::activeWindow() || (focus && w->windowHandle() == focus));
}
}  // namespace

TComposition::TComposition(QObject* parent)
    : QObject(parent), TracePath(qEnvironmentVariable("RUZOZU_IM_TRACE")) {
    TheComposition = this;
    qApp->installEventFilter(this);
    qApp->installNativeEventFilter(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { WithdrawnAnswerable = false; });
}

TComposition::~TComposition() {
    if (qApp) {
        qApp->removeEventFilter(this);
        qApp->removeNativeEventFilter(this);
    }
    if (TheComposition == this) TheComposition = nullptr;
}

TComposition* TComposition::Instance() { return TheComposition; }

bool TComposition::PopupOpen() const {
    return std::any_of(Popups.begin(), Popups.end(), [](const QPointer<QWidget>& p) { return p && p->isVisible(); });
}

void TComposition::Commit() {
    if (Preedit.isEmpty() || Committing) return;
    Committing = true;
    const QString shown = Preedit;
    const QPointer<QObject> holder = Holder;
    // Reset makes the input method confirm what it composes: at once
    // (fcitx5), or by a message that follows (ibus), waited for here with
    // the user's input held back.  Qt's commit() is not used: fcitx5
    // ignores it and ibus then confirms the text twice.
    QGuiApplication::inputMethod()->reset();
    if (!Preedit.isEmpty()) {
        QEventLoop wait;
        QTimer bound;
        bound.setSingleShot(true);
        connect(&bound, &QTimer::timeout, &wait, &QEventLoop::quit);
        auto* poll = new QTimer(&wait);
        connect(poll, &QTimer::timeout, &wait, [this, &wait] {
            if (Preedit.isEmpty()) wait.quit();
        });
        poll->start(5);
        bound.start(AnswerWait);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // No answer: the text is entered as the user saw it, into the box it
    // was composed in; the input method's answer, when it comes, is that
    // text again.
    if (!Preedit.isEmpty()) {
        if (holder) {
            Trace("entered:", shown);
            QInputMethodEvent confirm;
            confirm.setCommitString(shown);
            QCoreApplication::sendEvent(holder, &confirm);
        }
        Late = shown;
        LateShownEmpty = false;
    }
    Preedit.clear();
    Committing = false;
}

// What the input method shows and what the watcher does, one line each,
// in a file named by RUZOZU_IM_TRACE (tests wait for these states):
// "preedit:" and the composition as it changes, "entered:" and the text
// entered when the input method did not answer in time, "dropped:" and
// what it confirmed late.
void TComposition::Trace(const char* what, const QString& text) {
    if (TracePath.isEmpty()) return;
    QFile f(TracePath);
    if (f.open(QIODevice::Append)) f.write(QByteArray(what) + text.toUtf8() + '\n');
}

// The composition as the input method shows it.  Delivered to the focus
// object, and on to the box inside (a view passes it to its scene): the
// last one that takes it shows it.
void TComposition::InputMethodEvent(QObject* watched, QEvent* e) {
    auto* im = static_cast<QInputMethodEvent*>(e);
    const QString commit = im->commitString();
    const QString preedit = im->preeditString();
    if (!commit.isEmpty()) {
        // Late: the text was entered already, into the box it was composed
        // in; the keyboard may be in another box, question or dialog now.
        // Its one confirmation is dropped.
        // Stale: a composition taken back (Backspace, Esc) that Qt's ibus
        // plug-in still holds and confirms when the focus moves.
        const bool late = !Late.isEmpty();
        const bool stale = !Withdrawn.isEmpty() && !WithdrawnAnswerableNow() && Preedit.isEmpty() && commit == Withdrawn;
        if (late || stale) {
            Trace("dropped:", commit);
            im->setCommitString(QString());
        }
        if (late && commit == Late) Late.clear();
        if (!stale) Withdrawn.clear();
    }
    // The input method shows a composition again: a new one (the same
    // text shown again before its confirmation, with nothing shown between,
    // is still the old one).
    if (!Late.isEmpty()) {
        if (!preedit.isEmpty() && (preedit != Late || LateShownEmpty)) Late.clear();
        else if (preedit.isEmpty()) LateShownEmpty = true;
    }
    if (!preedit.isEmpty()) {
        Withdrawn.clear();
    } else if (!Preedit.isEmpty() && commit.isEmpty() && !Committing) {
        // Gone without being confirmed: taken back, or (ibus) about to be
        // confirmed by the message that follows at once.
        Withdrawn = Preedit;
        WithdrawnAnswerable = true;
        WithdrawnAt.start();
        WithdrawnWindow = QGuiApplication::focusWindow();
    }
    if (preedit != Preedit) Trace("preedit:", preedit);
    Preedit = preedit;
    if (!Preedit.isEmpty()) Holder = watched;
}

bool TComposition::WithdrawnAnswerableNow() const {
    return WithdrawnAnswerable && WithdrawnAt.isValid() && WithdrawnAt.elapsed() < WithdrawnAnswerMs &&
           QGuiApplication::focusWindow() == WithdrawnWindow;
}

void TComposition::SetMenuKeys(bool on) {
    if (MenuKeys == on) return;
    MenuKeys = on;
    MenuKeyDelivered = false;
    QGuiApplication::inputMethod()->update(Qt::ImEnabled);
}

// Alt with a key while composing: the input method is turned off before it
// sees the key, which goes on to the menu bar at once (the composition is
// confirmed as the key arrives, below).  The keys that follow in the same
// moment are the menu's too: the input method stays off until the menu
// closes, or, when no menu opened, until the next key after this one
// arrived.
void TComposition::KeyFromDisplay(bool alt, bool ctrl) {
    if (TheComposition != this) return;
    if (MenuKeys) {
        if (MenuKeyDelivered && !PopupOpen()) SetMenuKeys(false);
        return;
    }
    if (alt && !ctrl && !Preedit.isEmpty() && !Committing) SetMenuKeys(true);
}

bool TComposition::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t" || !message) return false;
    const auto* k = static_cast<const TXcbKeyEvent*>(message);
    if ((k->response_type & 0x7f) == XcbKeyPress)
        KeyFromDisplay(k->state & XcbAltMask, k->state & XcbControlMask);
    return false;
}

// Confirms the composition before an event reaches its receiver; a
// receiver gone while the input method was waited for gets nothing.
bool TComposition::CommitBefore(QObject* receiver) {
    if (Preedit.isEmpty()) return false;
    const QPointer<QObject> guard(receiver);
    Commit();
    return !guard;
}

void TComposition::PopupsChanged() {
    Popups.removeAll(nullptr);
    // The menu a menu key opened has closed: the keys go through the input
    // method again.
    if (MenuKeys && !PopupOpen()) {
        MenuKeys = false;
        MenuKeyDelivered = false;
    }
    QGuiApplication::inputMethod()->update(Qt::ImEnabled);
}

bool TComposition::eventFilter(QObject* watched, QEvent* e) {
    if (Guarded || TheComposition != this) return false;
    switch (e->type()) {
    case QEvent::InputMethod:
        InputMethodEvent(watched, e);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (e->spontaneous()) {
            WithdrawnAnswerable = false;
            return CommitBefore(watched);
        }
        break;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
        if (e->spontaneous()) WithdrawnAnswerable = false;
        if (MenuKeys) MenuKeyDelivered = true;
        if (CommandKey(static_cast<QKeyEvent*>(e))) return CommitBefore(watched);
        break;
    case QEvent::Close:
        // Whatever closes the window with the keyboard (its button, a key,
        // the window manager) finds the composition in its box.  Another
        // window that closes meanwhile (the splash, by its timer) leaves
        // the composition alone.
        if (HasKeyboard(watched)) return CommitBefore(watched);
        break;
    case QEvent::Show:
        if (watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (!w->isWindow() || w->windowType() == Qt::ToolTip) break;
            Commit();
            if (w->windowType() == Qt::Popup && !Popups.contains(w)) {
                Popups.append(w);
                PopupsChanged();
            }
        }
        break;
    case QEvent::Hide:
        if (watched->isWidgetType() && Popups.removeAll(static_cast<QWidget*>(watched))) PopupsChanged();
        break;
    case QEvent::FocusOut:
        // The focus can move inside a view without the window's focus
        // object changing: the box that shows the composition confirms it.
        // When the whole window loses the keyboard the input method sees
        // that itself and confirms (fcitx5 and ibus alike); asking it again
        // then would enter the text twice.
        if (watched == Holder && static_cast<QFocusEvent*>(e)->reason() != Qt::ActiveWindowFocusReason) Commit();
        break;
    case QEvent::InputMethodQuery:
        // The object answers, then the answer is corrected: no composition
        // while a menu is open or opening.
        if ((PopupOpen() || MenuKeys) && (static_cast<QInputMethodQueryEvent*>(e)->queries() & Qt::ImEnabled)) {
            Guarded = true;
            const bool handled = watched->event(e);
            Guarded = false;
            static_cast<QInputMethodQueryEvent*>(e)->setValue(Qt::ImEnabled, false);
            Q_UNUSED(handled);
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}
