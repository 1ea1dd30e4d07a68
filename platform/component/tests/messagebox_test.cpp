// The message box helper: the boxes as built (icon, caption, text with its
// line breaks, the Japanese buttons and their roles), the answer each
// choice gives, and the test hook that answers boxes by keys.
#include "messagebox.h"

#include "composition.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

using messagebox::TAnswerBoxes;
using messagebox::TButton;
using messagebox::TShown;

namespace {

// Once a box has the keyboard, act on it (the test's own look, without the
// hook); the look ends with scope.
void WhenBoxHasKeys(QObject* scope, std::function<void(QMessageBox*)> act) {
    auto* look = new QTimer(scope);
    QObject::connect(look, &QTimer::timeout, look, [look, act = std::move(act)] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QWidget* focus = QApplication::focusWidget();
        if (!box || !box->isVisible() || !focus || !box->isAncestorOf(focus)) return;
        look->stop();
        act(box);
    });
    look->start(10);
}

// What a box shows: icon|caption|text|each button's text and role.
QString Describe(QMessageBox* box) {
    QString s = QString::number(box->icon()) + "|" + box->windowTitle() + "|" + box->text();
    // (Qt's standard buttons, with the desktop's icons, in our texts.)
    for (QAbstractButton* b : box->buttons())
        s += "|" + b->text() + ":" + QString::number(box->buttonRole(b)) +
             (box->standardButton(b) == QMessageBox::NoButton ? ":own" : "");
    return s;
}

}  // namespace

class MessageBoxTest : public QObject {
    Q_OBJECT
private slots:
    void buttonTextsComeFromOneTable();
    void lineBreaksAreMadeOnce();
    void eachKindIsBuiltAsShown();
    void escapeAndEnterGiveTheKindsAnswers();
    void hookAnswersByKeysAndIsTold();
    void hookLeavesABoxItCannotAnswer();
    void hookIsToldTheButtonEnterPresses();
    void compositionIsEnteredBeforeTheBoxOpens();
};

void MessageBoxTest::buttonTextsComeFromOneTable() {
    QCOMPARE(messagebox::ButtonText(TButton::Ok), QStringLiteral("OK"));
    QCOMPARE(messagebox::ButtonText(TButton::Abort), QString::fromUtf8("中止(&A)"));
    QCOMPARE(messagebox::ButtonText(TButton::Yes), QString::fromUtf8("はい(&Y)"));
    QCOMPARE(messagebox::ButtonText(TButton::No), QString::fromUtf8("いいえ(&N)"));
    QCOMPARE(messagebox::ButtonText(TButton::Retry), QString::fromUtf8("再試行(&R)"));
    QCOMPARE(messagebox::ButtonText(TButton::Ignore), QString::fromUtf8("無視(&I)"));
}

void MessageBoxTest::lineBreaksAreMadeOnce() {
    // CR LF is one break, not two; a lone CR (and LF) is one.
    QCOMPARE(messagebox::Lines(QStringLiteral("a\r\nb\rc\nd")), QStringLiteral("a\nb\nc\nd"));
    QCOMPARE(messagebox::Lines(QStringLiteral("a\r\r\r\nb")), QStringLiteral("a\n\n\nb"));
    QCOMPARE(messagebox::Lines(QStringLiteral("a\n\r\nb")), QStringLiteral("a\n\nb"));
    QCOMPARE(messagebox::Lines(QString::fromUtf8("行\r")), QString::fromUtf8("行\n"));
    // The box shows the text with its breaks made.
    QWidget owner;
    QString seen;
    WhenBoxHasKeys(&owner, [&](QMessageBox* box) {
        seen = box->text();
        box->buttons().value(0)->click();
    });
    messagebox::Message(&owner, QStringLiteral("c"), QString::fromUtf8("一\r\r二\r\n三"));
    QCOMPARE(seen, QString::fromUtf8("一\n\n二\n三"));
}

void MessageBoxTest::eachKindIsBuiltAsShown() {
    QWidget owner;
    const QString accept = QString::number(QMessageBox::AcceptRole), reject = QString::number(QMessageBox::RejectRole),
                  yes = QString::number(QMessageBox::YesRole), no = QString::number(QMessageBox::NoRole);
    QStringList seen;
    auto read = [&] {
        WhenBoxHasKeys(&owner, [&](QMessageBox* box) {
            QString preset;  // the button Enter presses
            for (QAbstractButton* b : box->buttons())
                if (auto* p = qobject_cast<QPushButton*>(b); p && p->isDefault()) preset = p->text();
            seen << Describe(box) + "|default:" + preset;
            box->buttons().value(0)->click();
        });
    };
    read();
    messagebox::Message(&owner, "c1", "t1");
    read();
    messagebox::Information(&owner, "c2", "t2");
    read();
    messagebox::Warning(&owner, "c3", "t3");
    read();
    messagebox::OkAbort(&owner, "c4", "t4");
    read();
    messagebox::YesNo(&owner, QMessageBox::Question, "c5", "t5", TButton::No);
    read();
    messagebox::RetryIgnore(&owner, "c6", "t6");
    const QString N = QString::number(QMessageBox::NoIcon), I = QString::number(QMessageBox::Information),
                  W = QString::number(QMessageBox::Warning), Q = QString::number(QMessageBox::Question);
    QCOMPARE(seen, QStringList({
                       N + "|c1|t1|OK:" + accept + "|default:OK",
                       I + "|c2|t2|OK:" + accept + "|default:OK",
                       W + "|c3|t3|OK:" + accept + "|default:OK",
                       W + "|c4|t4|OK:" + accept + QString::fromUtf8("|中止(&A):") + reject + "|default:OK",
                       Q + "|c5|t5" + QString::fromUtf8("|はい(&Y):") + yes + QString::fromUtf8("|いいえ(&N):") + no +
                           QString::fromUtf8("|default:いいえ(&N)"),
                       W + "|c6|t6" + QString::fromUtf8("|再試行(&R):") + accept + QString::fromUtf8("|無視(&I):") +
                           accept + QString::fromUtf8("|default:再試行(&R)"),
                   }));
}

void MessageBoxTest::escapeAndEnterGiveTheKindsAnswers() {
    QWidget owner;
    auto press = [&](int key) {
        WhenBoxHasKeys(&owner, [key](QMessageBox*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key(key)); });
    };
    // Escape chooses the refusing button; Enter the default one.
    press(Qt::Key_Escape);
    QVERIFY(!messagebox::OkAbort(&owner, "c", "t"));
    press(Qt::Key_Return);
    QVERIFY(messagebox::OkAbort(&owner, "c", "t"));
    press(Qt::Key_Escape);
    QVERIFY(!messagebox::YesNo(&owner, QMessageBox::Warning, "c", "t", TButton::Yes));
    press(Qt::Key_Return);
    QVERIFY(messagebox::YesNo(&owner, QMessageBox::Warning, "c", "t", TButton::Yes));
    press(Qt::Key_Return);
    QVERIFY(!messagebox::YesNo(&owner, QMessageBox::Question, "c", "t", TButton::No));
    press(Qt::Key_Escape);
    QVERIFY(!messagebox::RetryIgnore(&owner, "c", "t"));
    press(Qt::Key_Return);
    QVERIFY(messagebox::RetryIgnore(&owner, "c", "t"));
}

void MessageBoxTest::hookAnswersByKeysAndIsTold() {
    QWidget owner;
    TButton answer = TButton::Abort;
    TAnswerBoxes hook([&](const TShown&) -> std::optional<TButton> { return answer; });
    QVERIFY(!messagebox::OkAbort(&owner, "c", "t"));
    answer = TButton::Ok;
    QVERIFY(messagebox::OkAbort(&owner, "c", "t"));
    // A button the default is not: reached by Tab.
    answer = TButton::No;
    QVERIFY(!messagebox::YesNo(&owner, QMessageBox::Warning, "c", "t", TButton::Yes));
    answer = TButton::Yes;
    QVERIFY(messagebox::YesNo(&owner, QMessageBox::Question, "c", "t", TButton::No));
    answer = TButton::Ignore;
    QVERIFY(!messagebox::RetryIgnore(&owner, "c", "t"));
    answer = TButton::Retry;
    QVERIFY(messagebox::RetryIgnore(&owner, "c", "t"));
    answer = TButton::Ok;
    messagebox::Warning(&owner, QString::fromUtf8("題"), QStringLiteral("a\rb"));
    QCOMPARE(hook.Answered.size(), 7);
    const TShown& last = hook.Answered.last();
    QCOMPARE(last.Parent, &owner);
    QCOMPARE(last.Icon, QMessageBox::Warning);
    QCOMPARE(last.Caption, QString::fromUtf8("題"));
    QCOMPARE(last.Text, QStringLiteral("a\nb"));
    QCOMPARE(last.Buttons, QList<TButton>{TButton::Ok});
    QCOMPARE(hook.Answered[2].Buttons, (QList<TButton>{TButton::Yes, TButton::No}));
    QCOMPARE(last.Default, TButton::Ok);
    QCOMPARE(hook.Answered[0].Default, TButton::Ok);
    QCOMPARE(hook.Answered[2].Default, TButton::Yes);
    QCOMPARE(hook.Answered[3].Default, TButton::No);
    QCOMPARE(hook.Answered[4].Default, TButton::Retry);
}

void MessageBoxTest::hookLeavesABoxItCannotAnswer() {
    QWidget owner;
    QStringList older;
    TAnswerBoxes outer(TAnswerBoxes::Always(TButton::Ok, &older));
    {
        // The newest hook is asked first; one that names nothing, or a
        // button the box lacks, leaves the box to the older one.
        int asked = 0;
        TAnswerBoxes inner([&](const TShown& s) -> std::optional<TButton> {
            ++asked;
            if (s.Caption == "mine") return TButton::Abort;
            if (s.Caption == "lacks") return TButton::Retry;
            return std::nullopt;
        });
        QVERIFY(!messagebox::OkAbort(&owner, "mine", "1"));
        QVERIFY(messagebox::OkAbort(&owner, "lacks", "2"));
        QVERIFY(messagebox::OkAbort(&owner, "other", "3"));
        QCOMPARE(asked, 3);
        QCOMPARE(inner.Answered.size(), 1);
    }
    // Gone, a hook answers nothing more.
    messagebox::Message(&owner, "after", "4");
    QCOMPARE(older, QStringList({"2", "3", "4"}));
    // Without any hook the box waits for the person (here the test's own keys).
    QWidget alone;
    bool answeredByTest = false;
    {
        TAnswerBoxes none([](const TShown&) -> std::optional<TButton> { return std::nullopt; });
        WhenBoxHasKeys(&alone, [&](QMessageBox* box) {
            answeredByTest = true;
            box->buttons().value(0)->click();
        });
        messagebox::Message(&alone, "c", "t");
    }
    QVERIFY(answeredByTest);
}

// The default the hook is told is the button Enter presses in the box.
void MessageBoxTest::hookIsToldTheButtonEnterPresses() {
    QWidget owner;
    QList<TButton> told;
    TAnswerBoxes look([&](const TShown& s) -> std::optional<TButton> {
        told.append(s.Default);
        return std::nullopt;  // left to the test's Enter
    });
    auto enter = [&] {
        WhenBoxHasKeys(&owner, [](QMessageBox*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); });
    };
    enter();
    QVERIFY(messagebox::YesNo(&owner, QMessageBox::Warning, "c", "t", TButton::Yes));
    enter();
    QVERIFY(!messagebox::YesNo(&owner, QMessageBox::Question, "c", "t", TButton::No));
    enter();
    QVERIFY(messagebox::OkAbort(&owner, "c", "t"));
    QCOMPARE(told, (QList<TButton>{TButton::Yes, TButton::No, TButton::Ok}));
}

// What an input method composes in a box is entered there before a box
// opens (no input method answers here: after the wait the text is entered
// as shown); without a watcher a box opens as ever.
void MessageBoxTest::compositionIsEnteredBeforeTheBoxOpens() {
    QLineEdit edit;
    edit.show();
    QVERIFY(QTest::qWaitForWindowActive(&edit, 20000));
    edit.setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(edit.hasFocus(), 20000);
    QStringList whenOpened;
    TAnswerBoxes hook([&](const TShown&) -> std::optional<TButton> {
        whenOpened.append(edit.text());
        return TButton::Ok;
    });
    {
        TComposition composition;
        composition.AnswerWait = 100;
        QInputMethodEvent preedit(QString::fromUtf8("かな"), {});
        QCoreApplication::sendEvent(&edit, &preedit);
        QVERIFY(composition.Composing());
        messagebox::Warning(&edit, "c", "t");
        QVERIFY(!composition.Composing());
    }
    QVERIFY(!TComposition::Instance());
    messagebox::Message(&edit, "c", "t");
    QCOMPARE(whenOpened, (QStringList{QString::fromUtf8("かな"), QString::fromUtf8("かな")}));
}

QTEST_MAIN(MessageBoxTest)
#include "messagebox_test.moc"
