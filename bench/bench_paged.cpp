// Cost of the paged list models: the first page (a reload: count and first window) and a jump
// to the end of the list, for the history and the pin list, at 1,000 and 100,000 items, and
// the pin list under a tag filter matching 300 items. Prints median and worst times.

#include "bulkitems.h"
#include "data/clipboardrepository.h"
#include "itemdbfixture.h"
#include "model/pagedclipboardmodel.h"
#include "model/pagedpinmodel.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kRounds = 15;
// Under a tag filter every load scans from the head of the pin list; fewer rounds there.
constexpr int kTagRounds = 3;
constexpr int kTagMatches = 300;

void report(const char* what, int size, int rounds, const std::function<void()>& prepare,
            const std::function<void()>& work)
{
    QList<double> ms;
    for (int i = 0; i < rounds; ++i) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        ms << timer.nsecsElapsed() / 1e6;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-34s %7d items  median %8.3f ms  worst %8.3f ms\n", what, size,
                ms.at(ms.size() / 2), ms.last());
    std::fflush(stdout);
}

void run(int size)
{
    ItemDbFixture fixture;
    insertBulk(fixture, spreadTagged(size, kTagMatches, tagJson("red")));
    ClipboardRepository repo(fixture.db);

    PagedClipboardModel main;
    PagedPinModel pin;
    PagedPinModel tagged;
    for (PagedModelBase* model :
         {static_cast<PagedModelBase*>(&main), static_cast<PagedModelBase*>(&pin),
          static_cast<PagedModelBase*>(&tagged)})
        model->setRepository(&repo);
    tagged.setFilterRegExpWithTag(QString(), "red", QString());

    const auto nothing = [] {};
    const struct
    {
        const char* name;
        PagedModelBase* model;
    } cases[] = {{"history", &main}, {"pins", &pin}, {"pins, tag filter", &tagged}};
    for (const auto& c : cases) {
        PagedModelBase* model = c.model;
        const int rounds = model == &tagged ? kTagRounds : kRounds;
        report(qPrintable(QStringLiteral("%1: first page").arg(c.name)), size, rounds, nothing,
               [model] { model->reload(); });
        report(
            qPrintable(QStringLiteral("%1: jump to the end").arg(c.name)), size, rounds,
            [model] { model->reload(); }, [model] { model->jumpTo(model->getTotalCount() - 1); });
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (const int size : {1000, 100000})
        run(size);
    return 0;
}
