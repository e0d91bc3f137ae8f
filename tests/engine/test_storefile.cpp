// A store file removed, replaced or emptied under a running editor: no write goes anywhere, the
// edit stays, and the message says what happened and what to do.
#include "engine/dataset.h"
#include "engine/session.h"
#include "support/teststore.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace kvt;

namespace {

// Each case builds a fresh store and starts an edit on the first row of Reports. It then changes
// the store file on disk before posting, so the post meets a file that is no longer the one that
// was opened.
TEST(StoreFile, RemovedReplacedOrEmptiedUnderTheEditorIsSaidAndNothingIsWritten) {
    const struct {
        const char *what;
        std::function<void(const QString &store)> change;
    } cases[] = {
        {"removed", [](const QString &store) { QFile::remove(store); }},
        {"replaced",
         [](const QString &store) {
             // Copying, removing and renaming back leaves the same path and the same contents, but
             // a new file. The expected message treats this just like removal.
             QFile::copy(store, store + ".copy");
             QFile::remove(store);
             QFile::rename(store + ".copy", store);
         }},
        {"emptied", [](const QString &store) { QFile::resize(store, 0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own temporary directory, so one case's damaged store never reaches
        // the next.
        QTemporaryDir tmp;
        const QString dir = tmp.filePath("data"), store = dir + "/KVT3.sqlite";
        test::createStore(dir, test::sampleRows());
        test::Connection conn(dir);
        Table reports(nullptr, "Reports");
        reports.setDatabaseName("MyDatabase");
        reports.setSessionName("MySession");
        reports.setTableName("Reports.DB");
        reports.open();
        reports.first();
        reports.edit();
        reports.fieldByName("RepTitle")->setAsString("Typed");

        // The file changes only after the edit has begun, while the editor holds the store open.
        c.change(store);
        QString message;
        // If post does not throw, message stays empty and the comparison below fails.
        try {
            reports.post();
        } catch (const EngineError &e) {
            message = e.message();
        }
        EXPECT_EQ(message, QStringLiteral(
                               "The store '%1' was replaced or removed while the editor was open. Close the "
                               "editor and open it again")
                               .arg(store));
        EXPECT_EQ(reports.state(), DataSetState::Edit) << "the edit is kept";
        EXPECT_EQ(reports.fieldByName("RepTitle")->asString(), "Typed");
        // Cancelling first leaves the refresh check apart from the kept edit.
        reports.cancel();
        EXPECT_THROW(reports.refresh(), EngineError) << "F5 says so too, instead of showing what is gone";
    }
}

} // namespace
