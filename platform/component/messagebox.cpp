#include "messagebox.h"

#include "composition.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace messagebox {

// The hooks alive, oldest first.
struct THooks {
    static std::vector<TAnswerBoxes*>& List() {
        static std::vector<TAnswerBoxes*> list;
        return list;
    }
    // The button the newest hook that answers names, and that hook.
    static std::optional<TButton> Ask(const TShown& shown, TAnswerBoxes** by) {
        auto& list = List();
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if (!(*it)->Answer) continue;
            const std::optional<TButton> b = (*it)->Answer(shown);
            if (b && shown.Buttons.contains(*b)) {
                *by = *it;
                return b;
            }
        }
        return std::nullopt;
    }
};

TAnswerBoxes::TAnswerBoxes(TAnswer answer) : Answer(std::move(answer)) { THooks::List().push_back(this); }

TAnswerBoxes::TAnswer TAnswerBoxes::Always(TButton button, QStringList* texts) {
    return [button, texts](const TShown& shown) -> std::optional<TButton> {
        if (texts) texts->append(shown.Text);
        return button;
    };
}

TAnswerBoxes::~TAnswerBoxes() {
    auto& list = THooks::List();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

namespace {

QMessageBox::StandardButton Standard(TButton b) {
    switch (b) {
        case TButton::Ok: return QMessageBox::Ok;
        case TButton::Abort: return QMessageBox::Abort;
        case TButton::Yes: return QMessageBox::Yes;
        case TButton::No: return QMessageBox::No;
        case TButton::Retry: return QMessageBox::Retry;
        case TButton::Ignore: return QMessageBox::Ignore;
    }
    return QMessageBox::Ok;
}

void Key(QWidget* widget, int key) {
    const QPointer<QWidget> to(widget);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(to, &press);
    if (!to) return;
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(to, &release);
}

// Presses the button by keys once the box has the keyboard: Tab until the
// button has the focus, then Enter; one key a look.
void AnswerByKeys(QMessageBox* box, QAbstractButton* wanted) {
    auto* look = new QTimer(box);
    const QPointer<QAbstractButton> button(wanted);
    QObject::connect(look, &QTimer::timeout, box, [box, button] {
        if (!button || QApplication::activeModalWidget() != box || !box->isVisible()) return;
        QWidget* focus = QApplication::focusWidget();
        if (!focus || !box->isAncestorOf(focus)) return;
        Key(focus, focus == button ? Qt::Key_Return : Qt::Key_Tab);
    });
    look->start(10);
}

// Shows a box with the buttons given (the agreeing one first) and gives
// back the one chosen.  The buttons are Qt's standard ones (with the icons
// the desktop gives them) in our texts; Escape, and closing the box, choose
// the last (refusing) one.  Without a default given, Enter presses the
// first.
TButton Show(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text,
             const QList<TButton>& buttons, std::optional<TButton> defaultButton = std::nullopt) {
    // What is being composed belongs to the box it is composed in: it is
    // entered there before the message takes the keyboard.
    if (TComposition* composition = TComposition::Instance()) composition->Commit();
    QMessageBox box(icon, caption, Lines(text), QMessageBox::NoButton, parent);
    QList<QPair<QAbstractButton*, TButton>> made;
    for (TButton b : buttons) {
        QPushButton* p = box.addButton(Standard(b));
        p->setText(ButtonText(b));
        made.append({p, b});
    }
    box.setDefaultButton(static_cast<QPushButton*>(made.first().first));
    for (const auto& [p, b] : made)
        if (defaultButton == b) box.setDefaultButton(static_cast<QPushButton*>(p));
    box.setEscapeButton(made.last().first);
    TShown shown{parent, icon, caption, box.text(), buttons, buttons.first()};
    for (const auto& [p, b] : made)
        if (p == box.defaultButton()) shown.Default = b;
    TAnswerBoxes* by = nullptr;
    if (const std::optional<TButton> answer = THooks::Ask(shown, &by)) {
        for (const auto& [p, b] : made)
            if (b == *answer) AnswerByKeys(&box, p);
        by->Answered.append(shown);
    }
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    for (const auto& [p, b] : made)
        if (p == clicked) return b;
    return buttons.last();
}

}  // namespace

QString ButtonText(TButton button) {
    switch (button) {
        case TButton::Ok: return QStringLiteral("OK");
        case TButton::Abort: return QString::fromUtf8("中止(&A)");
        case TButton::Yes: return QString::fromUtf8("はい(&Y)");
        case TButton::No: return QString::fromUtf8("いいえ(&N)");
        case TButton::Retry: return QString::fromUtf8("再試行(&R)");
        case TButton::Ignore: return QString::fromUtf8("無視(&I)");
    }
    return QString();
}

QString Lines(const QString& text) {
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

void Message(QWidget* parent, const QString& caption, const QString& text) {
    Show(parent, QMessageBox::NoIcon, caption, text, {TButton::Ok});
}

void Information(QWidget* parent, const QString& caption, const QString& text) {
    Show(parent, QMessageBox::Information, caption, text, {TButton::Ok});
}

void Warning(QWidget* parent, const QString& caption, const QString& text) {
    Show(parent, QMessageBox::Warning, caption, text, {TButton::Ok});
}

bool OkAbort(QWidget* parent, const QString& caption, const QString& text) {
    return Show(parent, QMessageBox::Warning, caption, text, {TButton::Ok, TButton::Abort}) != TButton::Abort;
}

bool YesNo(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text, TButton defaultButton) {
    return Show(parent, icon, caption, text, {TButton::Yes, TButton::No}, defaultButton) == TButton::Yes;
}

bool RetryIgnore(QWidget* parent, const QString& caption, const QString& text) {
    return Show(parent, QMessageBox::Warning, caption, text, {TButton::Retry, TButton::Ignore}) == TButton::Retry;
}

}  // namespace messagebox
