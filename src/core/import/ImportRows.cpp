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

namespace {
QString CutText(QString text, qsizetype limit)
{
    if (text.size() > limit) {
        // Not between the two halves of a surrogate pair.
        qsizetype cut = limit;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        text.truncate(cut);
        text.squeeze();
    }
    return text;
}
} // namespace

QString ImportableTitle(QString title)
{
    return CutText(std::move(title), MaxImportText);
}

QString FolderPath(const QString &parent, const QString &name)
{
    if (name.isEmpty() || parent.size() >= MaxFolderPath)
        return parent;
    return CutText(parent.isEmpty() ? name.left(MaxFolderPath)
                                    : parent + QLatin1Char('/') + name.left(MaxFolderPath),
                   MaxFolderPath);
}

QString ImportFileTooLargeText(qint64 size)
{
    return QStringLiteral("The file is too large to import: it holds %1 MB (%2 bytes), and at "
                          "most %3 MB can be read.")
            .arg(QString::number(double(size) / (1024 * 1024), 'f', 1), QString::number(size),
                 QString::number(MaxImportFile / (1024 * 1024)));
}
