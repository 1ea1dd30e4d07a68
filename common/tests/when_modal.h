// Acting in a modal window (a dialog) that a window under test opens in its
// own event loop: the window is waited for, not guessed at by a delay.
// Message boxes are answered through their own test hook (messagebox.h).
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <functional>

// Runs action once on the active modal window, when it is a W and is
// shown (and, with forKeys, holds the keyboard focus, so that keys typed to
// QApplication::focusWidget() reach it).  Looked for every 20 ms until
// then; with a scope given, the look ends when the scope goes (a window
// that may never open one).
template <typename W = QWidget>
void WhenModal(std::function<void(W*)> action, QObject* scope = nullptr, bool forKeys = false) {
    auto* look = new QTimer(scope);
    QObject::connect(look, &QTimer::timeout, look, [look, forKeys, action = std::move(action)] {
        auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
        if (!w || !w->isVisible()) return;
        QWidget* focus = QApplication::focusWidget();
        if (forKeys && (!focus || !w->isAncestorOf(focus))) return;
        look->stop();
        look->deleteLater();
        action(w);
    });
    look->start(20);
}

// Presses Enter in the next modal window, as a person does.
inline void EnterInNextModal(QObject* scope = nullptr) {
    WhenModal<QWidget>([](QWidget*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }, scope, true);
}
