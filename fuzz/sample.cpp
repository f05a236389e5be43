/*
 * Builds the database that fuzz targets start from and supplies texts to feed to it. SampleVolume
 * creates a database once for each SampleKind, lets Fill load it, closes it and keeps the bytes of
 * the volume for later calls. Fill works through Execute, which expects every statement to
 * succeed, so tables come before records, and long values and index building come last. The
 * queries, statements and formulas are not run here but handed out as spans, and they are written
 * for the tables that Fill creates.
 */
#include "fuzz/sample.h"

#include <array>

namespace quenlo::fuzz {
namespace {

// NOLINTBEGIN(bugprone-suspicious-missing-comma): long texts go on in the next line.

// `item` has every type. The wide keys of `word` fill several pages of its indexes with a few records.
constexpr std::string_view kTables[] = {
    "CREATE TABLE owner (id Long UNIQUE NOT NULL, name VarChar(40, English) INDEXED)",
    "CREATE TABLE item (own ObjectPtr REFERENCES owner ON DELETE CASCADE, b Boolean, y Byte, s Short, us "
    "UShort,"
    " m Medium, um UMedium, l Long INDEXED, ul ULong NOT NULL, ll LLong, ull ULLong, f Float, d Double "
    "INDEXED,"
    " da Date, ti Time, dt DateTime, st String(12) INDEXED, vc VarChar(600), fb FixedBinary(6), vb "
    "VarBinary(30),"
    " bl BLOB(128), tx Text(128) COMPRESSED WORDS INDEXED, pic Picture(256),"
    " total Double METHOD(l * d), label String(20) METHOD(CONCAT(st, UPPER(vc))))",
    "CREATE TABLE word (w String(250) INDEXED, u String(250) UNIQUE, id Long,"
    " it ObjectPtr REFERENCES item ON DELETE SET NULL)",
};

// Owners come first because items refer to them by number. Some values lie at the ends of their
// types, such as -32768 and 65535, and the last line removes the record with l = 99, so the sample
// has been through a deletion too.
constexpr std::string_view kRecords[] = {
    "INSERT INTO owner VALUES (1, Ann)",
    "INSERT INTO owner VALUES (2, '\xC9mile')",
    "INSERT INTO owner VALUES (3, NULL)",
    "INSERT INTO item VALUES (1, 1, 7, -3, 4, -5, 6, 1, 8, -9, 10, 1.5, -2.25, '01/31/2001', '23:59:58',"
    " '02/29/2000 01:02:03', apple, 'a pear, \"ripe\"', abcdef, bytes, blob, 'some words of text', NULL)",
    "INSERT INTO item (l) VALUES (99)",
    "INSERT INTO item VALUES (2, 0, 255, -32768, 65535, -8388608, 16777215, -2147483648, 4294967295,"
    " -9223372036854775808, 18446744073709551615, 3e38, 1e308, '12/31/9999', '00:00:00',"
    " '00/00/0000 00:00:00', 'twelve chars', '', '', '', '', '', NULL)",
    "INSERT INTO item (ul) VALUES (0)",
    "INSERT INTO item (own, l, d, st) VALUES (1, 1, 0.1, '12.5')",
    "DELETE FROM item WHERE l = 99",
};

constexpr std::string_view kQueries[] = {
    "SELECT ** FROM item",
    "SELECT RecID, * FROM owner ORDER BY name DESC",
    "SELECT item.*, [name] FROM owner, item WHERE id > 0 ORDER BY name, l DESC",
    "SELECT o.name, i.st FROM owner o, item i WHERE i.own = o.RecID AND o.id <> 2",
    "SELECT w, name FROM DISTINCT word, owner WHERE word.id = owner.id ORDER BY w ASC",
    "SELECT name, st, u FROM owner, item, word WHERE word.id <= 2",
    "SELECT a.l, b.l FROM item a, item b WHERE a.st = b.st",
    "SELECT l, d FROM item WHERE (l >= -5 AND NOT d < 0.5) OR ll IS NULL OR ull IS NOT NULL",
    "SELECT vc FROM item WHERE vc LIKE '^a.*(pear|[x-z]+)' NO_CASE OR st REGEX 'p{2}\\w'",
    "SELECT tx FROM item WHERE tx = 'words' OR LEFT(st, 2) = 'ap' OR NOT tx LIKE 'it\\'s'",
    "SELECT da FROM item WHERE da > '01/01/2000' AND ti <= '23:59:59' AND dt <> '02/29/2000 01:02:03'",
    "SELECT total, label FROM item WHERE total < 1e9 AND label >= a ORDER BY total",
    "SELECT b, y FROM item WHERE b = 1 OR y > 6 OR s < 0 OR us = 4 OR m = 1 OR um = 6 OR f = 1.5 ORDER BY b, "
    "y",
    "SELECT fb, vb, bl, pic FROM item WHERE fb = abcdef OR vb > 'b' OR RecID = 3 OR own = 1",
    "SELECT * FROM word WHERE w > 'k3' AND u < 'u7' ORDER BY u DESC",
};

// One entry may hold several statements separated by semicolons, which go to a single SqlExecute.
// An entry may meet a database that earlier ones have changed, so one that names `word` can follow
// one that drops it; the call sequences do not stop at such an error.
constexpr std::string_view kStatements[] = {
    "INSERT INTO owner (id, name) VALUES (4, \"Bo\")",
    "INSERT INTO item (own, vc, bl, tx, da, ull) VALUES (3, :1, :2, :2, '1/2/03', NULL)",
    "INSERT INTO word (w, id) SELECT name, id FROM owner",
    "INSERT INTO item SELECT * FROM item",
    "UPDATE item SET vc = :2, tx = 'other words', l = 5, st = NULL WHERE l = 1",
    "UPDATE word SET w = same, it = 3 WHERE id < 3",
    "UPDATE owner SET id = 9 WHERE name = Ann",
    "DELETE FROM owner WHERE id = 1",
    "DELETE FROM word WHERE w > 'k2'",
    "DELETE FROM item",
    "CREATE TABLE t (a Long NOT NULL UNIQUE, z VarChar(9, German) WORDS, c BLOB COMPRESSED,"
    " p ObjectPtr(item), n Text METHOD(REPEAT(z, 3))); INSERT INTO t VALUES (1, 'x y', :2, 1)",
    "ALTER TABLE word ADD keeper ObjectPtr REFERENCES owner ON DELETE RESTRICT;"
    " CONVERT RDBLINK word.id = owner.id INTO word.keeper",
    "ALTER TABLE item ADD twice LLong METHOD(total * 2) INDEXED",
    "ALTER TABLE owner ADD boss ObjectPtr REFERENCES owner ON DELETE CASCADE; UPDATE owner SET boss = 1",
    "ALTER TABLE item DROP l",
    "DROP TABLE word; COMPACT",
    "DROP TABLE owner",
    "REINDEX DATABASE; DEFRAGMENT",
    "REINDEX TABLE item; REINDEX FIELD word.w",
    "DIAGNOSE TABLE item; DIAGNOSE FIELD item.vc",
};

// The field names are those of `item`, except x in the last entry. MakeString gives these texts to
// SetMethod, and now and then to other members.
constexpr std::string_view kFormulas[] = {
    "(l + 2.5) * -d / s % 7 - (ll << y) + (ull >> 3) + [total]",
    "b AND NOT l = 1 OR vc IS NULL OR tx IS NOT NULL AND da <= dt OR st != 'it\\'s' OR f <> 1e5",
    "IF(l > ul, st, IFNULL(tx, label))",
    "ABS(l) + SQUARE(ll) + CEILING(d) + FLOOR(f) + EXP(y) + RADIANS(m) + SIGN(um)",
    "SIN(d) + COS(d) + TAN(d) + ASIN(f) + ACOS(f) + ATAN(l) + SINH(s) + COSH(s) + TANH(us)",
    "SQRT(d) + LOG(l) + LOG10(ul) + POW(d, s) + ROUND(d, y) + TRUNCATE(f, l) + ROUND(ll)",
    "LENGTH(tx) + LOCATE('p', vc, l) + STRSPN(st, 'ap') + STRCSPN(tx, st)",
    "CONCAT(HEAD(st, 'ap'), TAIL(vc, NOT ' '), LEFT(tx, l), RIGHT(vc, y), SUBSTR(st, s, 3))",
    "REPLACE(REPEAT(st, y), 'p', SPACE(3))",
    "INSERT(vc, l, y, REVERSE(tx))",
    "LPAD(UPPER(st), y, RPAD(LOWER(vc), 4, 'ab'))",
    "LTRIM(RTRIM(TRIM(vc)))",
    "DECODE(ENCODE(tx, st), 'key')",
    "YEAR(da) + MONTH(dt) + DAYOFMONTH(st) + DAYOFYEAR(da) + QUARTER(da) + WEEKDAY(dt) + DAYOFWEEK(da)",
    "FROM_DAYS(TO_DAYS('12/31/99') + WEEK(da, b) + l)",
    "SEC_TO_TIME(TIME_TO_SEC(ti) + HOUR(dt) + MINUTE('1:2:3') + SECOND(ti) + l)",
    "PERIOD_DIFF(PERIOD_ADD(9912, l), ul) + own + RecID + bl + x",
};

// NOLINTEND(bugprone-suspicious-missing-comma)

void Fill(const Object& database) {
    // The tables must be made in this order, as `item` refers to `owner` and `word` to `item`.
    for (const std::string_view statement : kTables)
        Execute(database, statement);
    for (const std::string_view statement : kRecords)
        Execute(database, statement);

    constexpr int kWords = 40;
    for (int n = 0; n < kWords; ++n) {
        // With n % 30 the first ten values of w occur twice, while u differs in every record, as
        // its UNIQUE demands. For n = 31 the record has a w that starts with k1, then u31, id 3
        // and a link to item 1. An id of 0 matches no owner.
        Execute(database, "INSERT INTO word VALUES (k" + std::to_string(n % 30) + std::string(200, 'k') +
                              ", u" + std::to_string(n) + ", " + std::to_string(n % 4) + ", 1)");
    }

    // Values of several segments.
    const auto items = database.Call<Object>("BaseObject", "item");
    // The values below belong to the current record, so the move to the last one comes first, and
    // UpdateRecord, which stores them, comes after them.
    items.Call("LastRecord");
    items.Field("vc").Set("Value", std::string(550, 'v'));
    items.Field("bl").Call("WriteRawData", std::string(300, 'b'));
    items.Field("pic").Call("SetPicture", standin::Picture(SampleBitmap()));
    items.Call("UpdateRecord");

    // The indexes and a sort map are made by their first use.
    Execute(database, "REINDEX DATABASE");
    // The cursors are dropped at once, since only the work of making them counts. The conditions
    // name the four indexed fields of `item`, and in the next line the two of `word`.
    database.Call("SqlSelect", "SELECT l FROM item WHERE l = 1 OR d = 1 OR st = a OR tx = a ORDER BY l");
    database.Call("SqlSelect", "SELECT w FROM word WHERE w > a OR u > a ORDER BY w");
}

}  // namespace

const std::string& SampleVolume(const Sandbox& sandbox, SampleKind kind) {
    constexpr int kOneVolume = 1;
    constexpr int kSegmentSize = 1024;
    // Each text is built once and kept for the life of the process, so the returned references
    // stay valid. An empty one means that it is not built yet.
    static std::array<std::string, 2> volumes;

    std::string& volume = volumes[static_cast<size_t>(kind)];
    if (!volume.empty())
        return volume;
    sandbox.Run([&](const Object& database) {
        const int byteOrderCode = kind == SampleKind::kBigEndian ? 1 : 2;
        database.Call("Create", standin::FolderItem(Sandbox::kLocation), kOneVolume, kSegmentSize,
                      byteOrderCode);
        Fill(database);
        // Closing comes before the file is read, so that the bytes are those of a finished volume.
        database.Call("Close");
        volume = ReadWholeFile(Sandbox::kVolume);
    });
    return volume;
}

std::string SampleBitmap() {
    constexpr size_t kHeaderSize = 40;
    // Nine pixels of three bytes make 27, padded to a multiple of 4 as bitmap rows must be. Seven
    // rows give 196 bytes, or 236 with the header.
    constexpr size_t kRowSize = 28;
    // The length is given because the text contains zero bytes; without it the string would end
    // after its first byte.
    std::string bitmap("\x28\0\0\0\x09\0\0\0\x07\0\0\0\x01\0\x18\0",
                       16);  // Size, width, height, planes, depth.
    bitmap.resize(kHeaderSize);
    // The cast keeps the low eight bits: i = 52 gives 260, which is stored as 4.
    for (size_t i = 0; i < 7 * kRowSize; ++i)
        bitmap += static_cast<char>(i * 5);
    return bitmap;
}

std::span<const std::string_view> SampleQueries() {
    return kQueries;
}

std::span<const std::string_view> SampleStatements() {
    return kStatements;
}

std::span<const std::string_view> SampleFormulas() {
    return kFormulas;
}

void Execute(const Object& database, std::string_view statement) {
    database.Call("SqlExecute", statement);
    // Read directly after the call, so that the number belongs to this statement.
    const int error = ErrorOf(database);
    Expect(error == 0, std::string(statement) + " gives error " + std::to_string(error));
}

}  // namespace quenlo::fuzz
