// Writes a list of pages with the program's own writer, for trying an installed package:
//   tavrel_makelist <list file> <description> <address> [<description> <address> ...]
// Every page is enabled, checked every minute and due at once.
#include "common/Utils.h"
#include "model/PageList.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() < 3 || arguments.size() % 2 == 0) {
        std::fprintf(stderr, "usage: tavrel_makelist <list file> <description> <address> ...\n");
        return 2;
    }
    SetPagesFileOption(arguments.first());
    TPageList list;
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        auto *page = new TWebPage;
        page->SetDescription(arguments.at(i));
        page->URL = arguments.at(i + 1);
        page->Interval = 1;
        list.Add(page);
    }
    if (!list.SavePages()) {
        std::fprintf(stderr, "tavrel_makelist: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
