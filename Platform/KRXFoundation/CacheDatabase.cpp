/*
 * Runs lists of SQLite statements under one mutex, with Read and Write both going through Run.
 * RunOnce opens the database if need be, executes the statements in order and stops at the first
 * failure. If the code means damage, Run removes the file and tries once more on a new one. A
 * connection to a file is closed after each call, while one in memory is kept, since closing it
 * would discard the data.
 */
#include "KRXFoundation/CacheDatabase.h"

#include "KRXFoundation/Directory.h"
#include "KRXFoundation/File.h"
#include "KRXFoundation/PathUtils.h"

#include <sqlite3.h>

namespace KRX
{
namespace
{
using Field = CacheDatabase::Field;
using Row = CacheDatabase::Row;

/// How long to wait for another process's write.
constexpr int kBusyTimeoutMilliseconds = 10'000;

/// Our statements are sound, so a plain error means that the file's tables aren't ours.
bool MeansDamage(int inCode)
{
    return inCode == SQLITE_CORRUPT || inCode == SQLITE_NOTADB || inCode == SQLITE_ERROR;
}

int Bind(sqlite3_stmt* ioStatement, int inNumber, const Field& inField)
{
    // SQLITE_STATIC makes SQLite use these bytes in place, so the field must outlive the
    // statement. Execute sees to that by finalizing before it returns.
    if (const auto* bytes = std::get_if<std::string>(&inField))
        return sqlite3_bind_blob64(ioStatement, inNumber, bytes->data(), bytes->size(), SQLITE_STATIC);
    return sqlite3_bind_int64(ioStatement, inNumber, std::get<std::int64_t>(inField));
}

Row ReadRow(sqlite3_stmt* ioStatement)
{
    Row row;
    for (int column = 0; column < sqlite3_column_count(ioStatement); ++column)
    {
        // Whatever isn't an integer is read as bytes; a NULL has no bytes and becomes an empty
        // string.
        if (sqlite3_column_type(ioStatement, column) == SQLITE_INTEGER)
            row.emplace_back(sqlite3_column_int64(ioStatement, column));
        else
        {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(ioStatement, column));
            row.emplace_back(std::string(bytes, bytes + sqlite3_column_bytes(ioStatement, column)));
        }
    }
    return row;
}

int Execute(sqlite3* ioConnection, const CacheDatabase::Statement& inStatement, std::vector<Row>& outRows)
{
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(ioConnection, inStatement.mText, -1, &statement, nullptr);
    // Owned before the code is checked, so that every return finalizes it; finalizing null does
    // nothing.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(statement, sqlite3_finalize);

    // SQLite numbers parameters from 1, the vector from 0.
    for (std::size_t i = 0; code == SQLITE_OK && i < inStatement.mParameters.size(); ++i)
        code = Bind(statement, static_cast<int>(i + 1), inStatement.mParameters[i]);
    if (code != SQLITE_OK)
        return code;

    while ((code = sqlite3_step(statement)) == SQLITE_ROW)
        outRows.push_back(ReadRow(statement));
    return code == SQLITE_DONE ? SQLITE_OK : code;
}
} // namespace

void CacheDatabase::SetFile(StringView inPath)
{
    const std::lock_guard lock(mMutex);
    // An absolute path stays good when the working folder changes, and can't be taken for a URI.
    mPath = PathUtils::ToNormalizedPath(inPath);
    // The next call opens the new path. What a database in memory held is gone.
    mConnection.reset();
}

std::vector<Row> CacheDatabase::Read(const Statement& inStatement)
{
    std::vector<Row> rows;
    // A failure midway may leave some rows behind, and a partial answer is not given out.
    if (Run({inStatement}, rows) != SQLITE_OK)
        rows.clear();
    return rows;
}

Result CacheDatabase::Write(std::vector<Statement> inStatements)
{
    // IMMEDIATE takes the write lock at the start, so waiting for another process happens before
    // any statement has run.
    inStatements.insert(inStatements.begin(), {"BEGIN IMMEDIATE", {}});
    inStatements.push_back({"COMMIT", {}});
    std::vector<Row> none;
    return Run(inStatements, none) == SQLITE_OK ? kKRNoError : kKRFailed;
}

int CacheDatabase::Run(const std::vector<Statement>& inStatements, std::vector<Row>& outRows)
{
    const std::lock_guard lock(mMutex);
    int code = RunOnce(inStatements, outRows);
    if (mPath.empty())
        return code;

    // In memory this is never reached, as there is no file to replace. The second attempt's code
    // is final, so the damage can't cause a loop.
    if (MeansDamage(code))
    {
        RemoveDamagedFile();
        code = RunOnce(inStatements, outRows);
    }
    mConnection.reset();
    return code;
}

int CacheDatabase::RunOnce(const std::vector<Statement>& inStatements, std::vector<Row>& outRows)
{
    // Drops the rows that a failed first attempt gathered.
    outRows.clear();
    int code = mConnection ? SQLITE_OK : Open();
    for (std::size_t i = 0; code == SQLITE_OK && i < inStatements.size(); ++i)
        code = Execute(mConnection.get(), inStatements[i], outRows);
    // Matters most in memory, where the connection lives on and a transaction left open would make
    // the next BEGIN fail. Without a transaction the error is ignored.
    if (code != SQLITE_OK)
        sqlite3_exec(mConnection.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    return code;
}

int CacheDatabase::Open()
{
    if (!mPath.empty() && !PathUtils::ExistsOnDisk(mPath))
        Directory::Create(PathUtils::GetFullDirectoryPart(mPath));

    const std::string name = mPath.empty() ? ":memory:" : PathUtils::ToNativePath(mPath);
    sqlite3* connection = nullptr;
    int code = sqlite3_open_v2(name.c_str(), &connection,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Owned even when opening failed, because SQLite usually hands out a handle then too, and it
    // must be closed.
    mConnection = Connection(connection, sqlite3_close);
    if (code == SQLITE_OK)
        code = sqlite3_busy_timeout(connection, kBusyTimeoutMilliseconds);
    // The busy timeout is set before this, so the schema can also wait for another process.
    for (const char* setUp : {"PRAGMA synchronous = OFF", mSchema})
    {
        if (code == SQLITE_OK)
            code = sqlite3_exec(connection, setUp, nullptr, nullptr, nullptr);
    }
    return code;
}

void CacheDatabase::RemoveDamagedFile()
{
    // Another process may have met the damage first, and the path may name its new file by now.
    int replaced = 0;
    // Needs the connection still open, since it compares the open file with what the path names
    // now.
    sqlite3_file_control(mConnection.get(), "main", SQLITE_FCNTL_HAS_MOVED, &replaced);
    if (replaced == 0)
    {
        // The journal goes first: one left beside a new database could be rolled back into it.
        File::Delete(mPath + u"-journal");
        File::Delete(mPath);
    }
    mConnection.reset();
}
} // namespace KRX
