#include "import/ImportRows.h"

QString ImportableAddress(const QString &address)
{
    if (!address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        && !address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return {};
    const qsizetype hash = address.indexOf(QLatin1Char('#'));
    const QString taken = hash < 0 ? address : address.left(hash);
    return taken.size() > MaxImportText ? QString() : taken;
}

QString ImportableTitle(QString title)
{
    if (title.size() > MaxImportText) {
        // Not between the two halves of a surrogate pair.
        qsizetype cut = MaxImportText;
        if (title.at(cut - 1).isHighSurrogate())
            --cut;
        title.truncate(cut);
        title.squeeze();
    }
    return title;
}

QString ImportFileTooLargeText(qint64 size)
{
    return QStringLiteral("The file is too large to import: it holds %1 MB (%2 bytes), and at "
                          "most %3 MB can be read.")
            .arg(QString::number(double(size) / (1024 * 1024), 'f', 1), QString::number(size),
                 QString::number(MaxImportFile / (1024 * 1024)));
}
