#pragma once

#include "KRXFoundation/Result.h"
#include "KRXFoundation/String.h"

#include <memory>
#include <mutex>
#include <variant>
#include <vector>

struct sqlite3;

namespace KRX
{
/// An SQLite database whose content can be made again, so that a damaged file is simply replaced and no write waits for
/// the disk. Processes may share the file, which is open only during a call. Not for use outside the platform layer.
/// [any thread]
class CacheDatabase
{
public:
    /// A number, or any bytes.
    using Field = std::variant<std::int64_t, std::string>;
    using Row = std::vector<Field>;

    struct Statement
    {
        const char* mText; ///< A literal: whatever varies is a parameter.
        Row mParameters;
    };

    /// The schema runs on each opening, and must leave alone what exists.
    explicit CacheDatabase(const char* inSchema) : mSchema(inSchema) {}

    /// With an empty path, as at first, the database lives in memory.
    void SetFile(StringView inPath);

    /// The rows that the statement selects; none if the database can't be read.
    std::vector<Row> Read(const Statement& inStatement);

    /// Runs all of the statements or none.
    Result Write(std::vector<Statement> inStatements);

private:
    using Connection = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;

    /// These answer SQLite's codes.
    int Run(const std::vector<Statement>& inStatements, std::vector<Row>& outRows);
    int RunOnce(const std::vector<Statement>& inStatements, std::vector<Row>& outRows);
    int Open();

    void RemoveDamagedFile();

    const char* const mSchema;

    std::mutex mMutex; ///< Guards all that follows, for the whole of a call.
    String mPath;
    Connection mConnection{nullptr, nullptr}; ///< Outlasts a call only in memory.
};
} // namespace KRX
