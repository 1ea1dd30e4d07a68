// The fonts of both programs' windows, in one place: the forms name the
// Windows fonts they were drawn with, and each such name maps to ours
// (package fonts-ipafont-gothic).
#pragma once

#include <QFont>
#include <QString>

namespace fonts {

// The forms' two font names: fixed pitch and proportional.
inline constexpr char kGothic[] = "ＭＳ ゴシック";
inline constexpr char kPGothic[] = "ＭＳ Ｐゴシック";

// Our family for a font name of the forms ("ＭＳ ゴシック" -> IPAGothic,
// "ＭＳ Ｐゴシック" -> IPAPGothic); other names unchanged.
QString Family(const QString& formsName);

// The font of our family for the forms' font name, as QFont makes a font
// named by its family (the caller sets its size).
QFont Font(const char* formsName);

// The small bold letters drawn into our own pictures (the roster window's
// button glyphs), 8 pixels high: a Latin sans family that draws them
// sharp at that size (package fonts-dejavu-core).
QFont PictureFont();

}  // namespace fonts
