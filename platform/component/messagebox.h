// The message boxes of both programs, in one place: their kinds, the
// Japanese texts of their buttons, the line breaks of their texts, and a
// hook through which tests answer them.
#pragma once

#include <QList>
#include <QStringList>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <optional>

namespace messagebox {

// The buttons a box may have.
enum class TButton { Ok, Abort, Yes, No, Retry, Ignore };

// The Japanese text of a button (one table for every box).
QString ButtonText(TButton button);

// Message texts hold their line breaks as on Windows: CR LF, and a lone CR
// or LF, is one line break.
QString Lines(const QString& text);

// A message with one OK button: without an icon, with the information icon
// or with the warning icon.
void Message(QWidget* parent, const QString& caption, const QString& text);
void Information(QWidget* parent, const QString& caption, const QString& text);
void Warning(QWidget* parent, const QString& caption, const QString& text);
// A warning with OK and 中止: true unless 中止 is chosen (Escape chooses it).
bool OkAbort(QWidget* parent, const QString& caption, const QString& text);
// はい and いいえ with the icon given and the default button given: true for
// はい (Escape chooses いいえ).
bool YesNo(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text, TButton defaultButton);
// A warning with 再試行 and 無視: true for 再試行 (Escape chooses 無視).
bool RetryIgnore(QWidget* parent, const QString& caption, const QString& text);

// What a box shows, as a test's hook is told.
struct TShown {
    QWidget* Parent = nullptr;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QString Caption;
    QString Text;  // as shown, its line breaks made
    QList<TButton> Buttons;  // in the order given: the agreeing one first
    TButton Default = TButton::Ok;  // the button Enter presses
};

// Before a box opens, the composition in progress (when an input method
// composes in a box) is confirmed in the box it was composed in.

// The test hook: while one lives, every box is shown as ever and, once it
// has the keyboard, answered by keys as a person answers it (Tab to the
// button the hook names, then Enter).  A hook that names no button (or one
// the box lacks) leaves the box to an older hook, or to the test.  The
// newest hook is asked first.
class TAnswerBoxes {
public:
    using TAnswer = std::function<std::optional<TButton>(const TShown&)>;
    explicit TAnswerBoxes(TAnswer answer);
    ~TAnswerBoxes();
    TAnswerBoxes(const TAnswerBoxes&) = delete;
    TAnswerBoxes& operator=(const TAnswerBoxes&) = delete;
    // An answer that names the same button for every box, noting each
    // box's text in texts when given.
    static TAnswer Always(TButton button, QStringList* texts = nullptr);

    // The boxes this hook answered, in order.
    QList<TShown> Answered;

private:
    friend struct THooks;
    TAnswer Answer;
};

}  // namespace messagebox
