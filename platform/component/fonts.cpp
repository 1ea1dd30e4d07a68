#include "fonts.h"

namespace fonts {

QString Family(const QString& formsName) {
    if (formsName == QString::fromUtf8(kGothic)) return QStringLiteral("IPAGothic");
    if (formsName == QString::fromUtf8(kPGothic)) return QStringLiteral("IPAPGothic");
    return formsName;
}

QFont Font(const char* formsName) { return QFont(Family(QString::fromUtf8(formsName))); }

QFont PictureFont() {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(8);
    f.setBold(true);
    return f;
}

}  // namespace fonts
