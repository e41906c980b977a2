/*
 * Checks AccountDmStore, which keeps one account's text values and blob list in an encrypted vault
 * state and the sealed blobs as rows of the shared DmStore. Small coroutines run inside a store or
 * vault transaction to copy the record, alter it or plant a whole state, and set `changed` when
 * there is something to save. Tests then look from outside: at the plain rows, at the number of
 * rows the vault opened, and at a checkpoint in secure storage that moves when a state is sealed.
 * The last two tests plant an older layout, which the next access to the record migrates.
 */
#include <QJsonArray>
#include <QJsonDocument>

#include "app/services/data/account_dm_store.h"
#include "app/services/data/sqlite_dm_store.h"
#include "app/services/security/cipher_authentication_exception.h"
#include "app/services/security/native_encryption_vault.h"
#include "tests/support/run_sync.h"
#include "tests/support/storage_test.h"

namespace nestova::test {
namespace {

const QString kStoreUser = QStringLiteral("6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b");

// Leaves `changed` unset, so looking at the record asks for no save.
QCoro::Task<QJsonValue> copyRecord(StoreRecord &record)
{
    QJsonObject copy = record.object;
    co_return copy;
}

// Takes the key and the entry by value because a coroutine may outlive the expressions it was
// called with; the record is a reference into the running transaction.
QCoro::Task<QJsonValue> setMediaEntry(StoreRecord &record, QString key, QJsonObject entry)
{
    QJsonObject media = record.object.value(QStringLiteral("media")).toObject();
    media.insert(key, entry);
    record.object.insert(QStringLiteral("media"), media);
    record.changed = true;
    co_return QJsonValue();
}

// Changes the value of `key`, then fails: the transaction must leave nothing of the change.
QCoro::Task<QJsonValue> writeThenFail(StoreRecord &record, QString key)
{
    // take() edits the record itself, so by the time of the throw it already differs from what is
    // stored.
    QJsonObject values = record.object.take(QStringLiteral("values")).toObject();
    values.insert(key, QStringLiteral("never stored"));
    record.object.insert(QStringLiteral("values"), values);
    record.changed = true;
    throw StateException(QStringLiteral("callback failed"));
    // Never reached, yet it makes the function a coroutine: the exception then travels in the
    // task, as one from any other callback here would. Without it the throw would come out of the
    // plain call.
    co_return QJsonValue();
}

// Works below the store, on the whole vault state: entries missing from `next` are lost. Tests use
// it to plant states that the store itself would not write.
QCoro::Task<QJsonValue> replaceState(VaultState &state, QJsonObject next)
{
    state.values = next;
    state.changed = true;
    co_return QJsonValue();
}

class AccountDmStoreTest : public StorageTest {
protected:
    std::shared_ptr<AccountDmStore> store() { return AccountDmStore::forUser(kStoreUser); }
    // Goes through a store transaction, so the first call after a planted old state also runs the
    // migration.
    QJsonObject record() { return runSync(store()->transaction(copyRecord)).toObject(); }
    // Names the DmStore row that holds the blob of `key`. A missing step on the way yields an
    // empty object, so an unknown key gives an empty text rather than a failure.
    QString blobOf(const QString &key)
    {
        return record().value(QStringLiteral("media")).toObject().value(key).toObject().value(QStringLiteral("blob")).toString();
    }
    std::shared_ptr<DmStore> plain() { return DmStore::shared(); }
    // Read straight from the test's secure storage, past the store. The text is compared, never
    // interpreted: equal before and after means that nothing was sealed in between.
    QString counter()
    {
        return secure->values.value(QStringLiteral("nestova.chat.cache.v1.") + kStoreUser + QStringLiteral(".checkpoint"));
    }
};

TEST_F(AccountDmStoreTest, ValuesLiveInTheVaultAndReadsSealNothing)
{
    EXPECT_EQ(runSync(store()->read(QStringLiteral("k"))), std::nullopt);
    runSync(store()->write(QStringLiteral("k"), QStringLiteral("{\"a\":1}")));
    const QString afterWrite = counter();
    EXPECT_EQ(runSync(store()->read(QStringLiteral("k"))), QStringLiteral("{\"a\":1}"));
    // Empty lists match nothing, and a purge that removes nothing must not save.
    runSync(store()->purgeKeys({}, {}));
    EXPECT_EQ(counter(), afterWrite);
    EXPECT_EQ(record().value(QStringLiteral("owner")).toString(), kStoreUser);
    // Another letter case is the same account and the same instance.
    EXPECT_EQ(AccountDmStore::forUser(kStoreUser.toUpper()), store());
    try {
        AccountDmStore::forUser(QStringLiteral("not-a-uuid"));
        FAIL();
    } catch (const ArgumentException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("A valid account ID is required"));
    }
}

// Reads, and writes that change nothing, take the vault's kept state and give it back: they
// neither open the row again nor seal a new one.
TEST_F(AccountDmStoreTest, ReadsAndUnchangedWritesLeaveTheKeptStateInPlace)
{
    auto vault = std::dynamic_pointer_cast<NativeEncryptionVault>(store()->vault());
    ASSERT_TRUE(vault);
    runSync(store()->write(QStringLiteral("k"), QStringLiteral("v1")));
    runSync(store()->write(QStringLiteral("other"), QStringLiteral("o")));
    const QString sealed = counter();
    // Both baselines are taken after the writes; from here on the first real change is "v2", after
    // the loop.
    const int opened = vault->rowsOpened();
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(runSync(store()->read(QStringLiteral("k"))), QStringLiteral("v1"));
        runSync(store()->write(QStringLiteral("k"), QStringLiteral("v1")));
        EXPECT_EQ(runSync(store()->cachedKeys()), (QStringList{QStringLiteral("k"), QStringLiteral("other")}));
        runSync(store()->purgeKeys({QStringLiteral("absent")}, {QStringLiteral("none/")}));
        runSync(store()->removeBytes(QStringLiteral("absent")));
        EXPECT_EQ(runSync(store()->readBytes(QStringLiteral("absent"))), std::nullopt);
    }
    EXPECT_EQ(counter(), sealed);
    EXPECT_EQ(vault->rowsOpened(), opened);
    runSync(store()->write(QStringLiteral("k"), QStringLiteral("v2")));
    EXPECT_NE(counter(), sealed);
    EXPECT_EQ(runSync(store()->read(QStringLiteral("k"))), QStringLiteral("v2"));
    EXPECT_EQ(runSync(store()->read(QStringLiteral("other"))), QStringLiteral("o"));
    // Even after the sealed change the vault reads from the state it kept, so the count of opened
    // rows stands still.
    EXPECT_EQ(vault->rowsOpened(), opened);
}

// A change that does not reach the file is seen by no later read: the change edits the state
// the vault kept, so a failed transaction must not leave it behind.
TEST_F(AccountDmStoreTest, AFailedChangeLeavesTheValuesAsStored)
{
    const auto refuseRows = [&] {
        // The trigger makes SQLite reject the insert of the new state row, so the failure comes at
        // the save, after the change has been made in memory.
        execSql(vaultPath(), QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON encryption_state "
                                            "BEGIN SELECT RAISE(ABORT, 'disk refused'); END"));
    };
    const auto allowRows = [&] { execSql(vaultPath(), QStringLiteral("DROP TRIGGER refuse")); };
    struct Case {
        const char *name;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"the callback fails after changing the record",
         [&] { runSync(store()->transaction([](StoreRecord &r) { return writeThenFail(r, QStringLiteral("k")); })); }},
        {"a write whose row is refused",
         [&] {
             refuseRows();
             runSync(store()->write(QStringLiteral("k"), QStringLiteral("never stored")));
         }},
        {"a purge whose row is refused",
         [&] {
             refuseRows();
             runSync(store()->purgeKeys({QStringLiteral("k")}, {QStringLiteral("o")}));
         }},
    };
    for (const auto &c : cases) {
        runSync(store()->write(QStringLiteral("k"), QStringLiteral("stored")));
        runSync(store()->write(QStringLiteral("other"), QStringLiteral("o")));
        // Taken from the kept state: the failure below must not edit what the next read gets.
        ASSERT_EQ(runSync(store()->read(QStringLiteral("k"))), QStringLiteral("stored")) << c.name;
        EXPECT_ANY_THROW(c.change()) << c.name;
        // The first case sets up no trigger, and dropping one that does not exist is an SQL error;
        // left in place, a trigger would refuse the writes further down.
        if (rowCount(vaultPath(), QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='refuse'")) > 0)
            allowRows();
        EXPECT_EQ(runSync(store()->read(QStringLiteral("k"))), QStringLiteral("stored")) << c.name;
        EXPECT_EQ(runSync(store()->read(QStringLiteral("other"))), QStringLiteral("o")) << c.name;
        EXPECT_EQ(runSync(store()->cachedKeys()), (QStringList{QStringLiteral("k"), QStringLiteral("other")})) << c.name;
        // And the store goes on from the stored values.
        runSync(store()->write(QStringLiteral("k"), QStringLiteral("next")));
        EXPECT_EQ(runSync(store()->read(QStringLiteral("k"))), QStringLiteral("next")) << c.name;
    }
}

TEST_F(AccountDmStoreTest, BlobsAreSealedPerKeyAndReplacedRowsDeleted)
{
    runSync(store()->writeBytes(QStringLiteral("attachment/a"), QByteArray("first")));
    const QString firstRow = blobOf(QStringLiteral("attachment/a"));
    EXPECT_TRUE(firstRow.startsWith(QStringLiteral("private-media/") + kStoreUser + QLatin1Char('/')));
    EXPECT_NE(runSync(plain()->readBytes(firstRow)), QByteArray("first")); // sealed, not plain
    // A second write goes to a new row and the old row is removed, so the name noted above now
    // leads to nothing.
    runSync(store()->writeBytes(QStringLiteral("attachment/a"), QByteArray("second")));
    EXPECT_EQ(runSync(plain()->readBytes(firstRow)), std::nullopt);
    EXPECT_EQ(runSync(store()->readBytes(QStringLiteral("attachment/a"))), QByteArray("second"));

    // A sealed blob moved under another key does not open.
    const QJsonObject entry = record().value(QStringLiteral("media")).toObject().value(QStringLiteral("attachment/a")).toObject();
    // Copies the record's entry, with the same row name, under another key. The bytes are
    // untouched, so the failure to open shows that the key takes part in the seal.
    runSync(store()->transaction([entry](StoreRecord &r) { return setMediaEntry(r, QStringLiteral("attachment/b"), entry); }));
    EXPECT_THROW(runSync(store()->readBytes(QStringLiteral("attachment/b"))), CipherAuthenticationException);

    // A record whose row is gone reads as nothing and stays.
    runSync(plain()->removeBytes(blobOf(QStringLiteral("attachment/a"))));
    EXPECT_EQ(runSync(store()->readBytes(QStringLiteral("attachment/a"))), std::nullopt);
    EXPECT_FALSE(blobOf(QStringLiteral("attachment/a")).isEmpty());

    // One key may hold a text and a blob at once; it is listed once.
    runSync(store()->write(QStringLiteral("attachment/a"), QStringLiteral("v")));
    EXPECT_EQ(runSync(store()->cachedKeys()), (QStringList{QStringLiteral("attachment/a"), QStringLiteral("attachment/b")}));
    // One key is given in each list, and the purge takes both the text and the blob entry of
    // attachment/a: no key is left.
    runSync(store()->purgeKeys({QStringLiteral("attachment/b")}, {QStringLiteral("attachment/a")}));
    EXPECT_EQ(runSync(store()->cachedKeys()), QStringList());
}

// Queued outbox blobs must stay readable however many other blobs are cached meanwhile.
TEST_F(AccountDmStoreTest, OutboxBlobsSurviveEviction)
{
    const QString outboxKey = QStringLiteral("outbox/") + kStoreUser + QStringLiteral("/task-1");
    runSync(store()->writeBytes(outboxKey, QByteArray("queued photo")));
    // Counting from 0 up to and including the budget writes one row more than it allows: a budget
    // of 10 would get 11.
    for (int i = 0; i <= SqliteDmStore::kGeneralRowBudget; ++i)
        runSync(plain()->writeBytes(QStringLiteral("general/%1").arg(i), QByteArray("x")));
    EXPECT_EQ(runSync(store()->readBytes(outboxKey)), QByteArray("queued photo"));
}

TEST_F(AccountDmStoreTest, OwnerMismatchChangesNothing)
{
    const QJsonObject foreign{{QStringLiteral("chat.storage-mode.v1"), QStringLiteral("server-20261101")},
                              {QStringLiteral("chat.cache.server.v1"),
                               QJsonObject{{QStringLiteral("owner"), QStringLiteral("someone-else")}}}};
    // Planted through the vault, because the store writes its own account as owner. The checkpoint
    // is noted afterwards, so it already includes this save.
    runSync(VaultTransaction::run<QJsonValue>(store()->vault(), [foreign](VaultState &s) { return replaceState(s, foreign); }));
    const QString before = counter();
    try {
        runSync(store()->write(QStringLiteral("k"), QStringLiteral("v")));
        FAIL();
    } catch (const StateException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Chat cache account mismatch"));
    }
    EXPECT_EQ(counter(), before);
}

TEST_F(AccountDmStoreTest, MigrationKeepsMomentTasksTheirBlobsAndProfilePhotos)
{
    for (const char *row : {"old/moment", "old/text", "old/profile", "old/other"})
        runSync(plain()->writeBytes(QLatin1String(row), QByteArray("sealed")));
    // The type decides what the migration keeps: the forumMoment task m1 stays with its blob, the
    // textMessage task t1 and its blob go.
    const QJsonArray tasks{QJsonObject{{QStringLiteral("id"), QStringLiteral("m1")}, {QStringLiteral("type"), QStringLiteral("forumMoment")}},
                           QJsonObject{{QStringLiteral("id"), QStringLiteral("t1")}, {QStringLiteral("type"), QStringLiteral("textMessage")}}};
    auto media = [](const char *row) { return QJsonObject{{QStringLiteral("blob"), QLatin1String(row)}}; };
    const QString momentKey = QStringLiteral("outbox/") + kStoreUser + QStringLiteral("/m1");
    // Values are texts, so the task list is stored as JSON written into a string and is parsed
    // again below.
    const QJsonObject legacy{
        {QStringLiteral("values"), QJsonObject{{QStringLiteral("offline_tasks"), QString::fromUtf8(QJsonDocument(tasks).toJson())},
                                               {QStringLiteral("messages/x"), QStringLiteral("[]")}}},
        {QStringLiteral("media"), QJsonObject{{momentKey, media("old/moment")},
                                              {QStringLiteral("outbox/") + kStoreUser + QStringLiteral("/t1"), media("old/text")},
                                              {QStringLiteral("profile/p"), media("old/profile")},
                                              {QStringLiteral("attachment/z"), media("old/other")}}}};
    const QJsonObject state{{QStringLiteral("chat.cache.v1"), legacy}, {QStringLiteral("other"), 1}};
    runSync(VaultTransaction::run<QJsonValue>(store()->vault(), [state](VaultState &s) { return replaceState(s, state); }));

    // The first access after planting: the migration runs here, and the checks below look at its
    // result.
    const QJsonObject migrated = record();
    const QJsonObject values = migrated.value(QStringLiteral("values")).toObject();
    EXPECT_EQ(values.keys(), QStringList{QStringLiteral("offline_tasks")});
    const QJsonArray kept = QJsonDocument::fromJson(values.value(QStringLiteral("offline_tasks")).toString().toUtf8()).array();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].toObject().value(QStringLiteral("id")).toString(), QStringLiteral("m1"));
    EXPECT_EQ(migrated.value(QStringLiteral("media")).toObject().keys(), (QStringList{momentKey, QStringLiteral("profile/p")}));
    EXPECT_TRUE(blobOf(momentKey).startsWith(QStringLiteral("outbox/private-media/")));
    EXPECT_TRUE(blobOf(QStringLiteral("profile/p")).startsWith(QStringLiteral("profile/private-media/")));
    // The same bytes as planted, not opened or sealed anew: the migration copies the blob as it is
    // under a new row name.
    EXPECT_EQ(runSync(plain()->readBytes(blobOf(momentKey))), QByteArray("sealed"));
    EXPECT_EQ(runSync(plain()->readBytes(QStringLiteral("old/text"))), std::nullopt);
    EXPECT_EQ(runSync(plain()->readBytes(QStringLiteral("old/other"))), std::nullopt);
}

TEST_F(AccountDmStoreTest, AMigrationThatFailsAndRunsAgainLeavesOneCopy)
{
    runSync(plain()->writeBytes(QStringLiteral("old/moment"), QByteArray("sealed")));
    const QJsonArray tasks{QJsonObject{{QStringLiteral("id"), QStringLiteral("m1")}, {QStringLiteral("type"), QStringLiteral("forumMoment")}}};
    const QString momentKey = QStringLiteral("outbox/") + kStoreUser + QStringLiteral("/m1");
    const QJsonObject legacy{
        {QStringLiteral("values"), QJsonObject{{QStringLiteral("offline_tasks"), QString::fromUtf8(QJsonDocument(tasks).toJson())}}},
        {QStringLiteral("media"), QJsonObject{{momentKey, QJsonObject{{QStringLiteral("blob"), QStringLiteral("old/moment")}}}}}};
    const QJsonObject state{{QStringLiteral("chat.cache.v1"), legacy}};
    runSync(VaultTransaction::run<QJsonValue>(store()->vault(), [state](VaultState &s) { return replaceState(s, state); }));

    // The migration copies the queued blob, then its transaction fails to save: twice.
    execSql(vaultPath(), QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON encryption_state "
                                        "BEGIN SELECT RAISE(ABORT, 'disk refused'); END"));
    // The rows and the vault state live in separate database files, so undoing the failed vault
    // save does not take back a row copied before it.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_ANY_THROW(record());
    execSql(vaultPath(), QStringLiteral("DROP TRIGGER refuse"));

    // blobOf reads the record, so the migration runs a third time here and is saved for the first
    // time.
    EXPECT_TRUE(blobOf(momentKey).startsWith(QStringLiteral("outbox/private-media/")));
    // Outbox rows are never evicted, so a copy per failed attempt would stay for good.
    EXPECT_EQ(rowCount(plainPath(), QStringLiteral("SELECT COUNT(*) FROM media WHERE cache_key LIKE 'outbox/private-media/%'")), 1);
}

} // namespace
} // namespace nestova::test
