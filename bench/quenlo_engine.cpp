/*
 * Runs the workloads on a Quenlo database, driving it by name through the host's objects,
 * properties and methods. The constructor starts the engine, creates the database and makes its
 * tables by SQL. Writers fill the fields of a table object and add records. Readers move a cursor,
 * or the table itself, from record to record and sum a checksum of the field values. Lookups by
 * name that a loop would repeat are done once before it. Writes end in Flush, which turns an error
 * number left on the database into an exception.
 */
#include <stdexcept>

#include "bench/engine.h"
#include "tools/host/host.h"

namespace quenlo::bench {
namespace {

using namespace standin;

/// A property of one object, looked up once.
template <class T>
class Bound {
public:
    // The lookup goes through mObject because `object` has been moved from by then. This relies on
    // mObject being declared, and so initialised, before mProperty.
    explicit Bound(Object object, std::string_view property = "Value")
        : mObject(std::move(object)), mProperty(mObject.GetClass(), property) {}

    T Get() const { return mProperty.Get(mObject); }
    void Set(const T& value) const { mProperty.Set(mObject, value); }

private:
    Object mObject;
    Property<T> mProperty;
};

/// The fields of a row, in a table or a cursor.
struct RowFields {
    // Binds by field name, so one set of bindings serves a table and a cursor alike. Bound once,
    // they give the values of whichever record the source stands on. The date is bound by its
    // "Day" property, since the checksum takes nothing else of it.
    explicit RowFields(const Object& source)
        : id(source.Field("id")),
          grp(source.Field("grp")),
          amount(source.Field("amount")),
          day(source.Field("born"), "Day"),
          name(source.Field("name")) {}

    // For id 7, grp 3, amount 2.75, day 14 and the name "name 5" this gives 7 + 3 + 2 + 14 + 6 +
    // 53 = 85: the amount is truncated, and the name counts by its length and last character.
    uint64_t Read() const {
        return Checksum(id.Get(), grp.Get(), amount.Get(), day.Get(), name.Get().View());
    }

    Bound<int32_t> id, grp;
    Bound<double> amount;
    Bound<int32_t> day;
    Bound<String> name;
};

class QuenloEngine final : public Engine {
public:
    explicit QuenloEngine(const Settings& settings) {
        constexpr int kAllInOneFile = 1;
        constexpr int kSegmentSize = 32768;
        // Must come before the database object is made. The setting is in kilobytes and the call
        // takes bytes, so 4096 becomes 4194304.
        mHost.Call("QuenloInit", settings.cacheKilobytes * 1024);
        mDb = mHost.New("QDataBase");
        mDb.Call("Create", FolderItem(settings.folder + "/bench"), kAllInOneFile, kSegmentSize);
        // The two tables differ only in the constraints on `id` and `grp`, so the remaining
        // columns are written once and RowFields fits both.
        const std::string rest = ", amount Double NOT NULL, born Date NOT NULL, name VarChar(30) NOT NULL)";
        Execute("CREATE TABLE plain (id Long NOT NULL, grp Long NOT NULL" + rest);
        Execute("CREATE TABLE keyed (id Long NOT NULL UNIQUE, grp Long NOT NULL INDEXED" + rest);
        Execute("CREATE TABLE parents (code Long NOT NULL)");
        Execute("CREATE TABLE children (id Long NOT NULL, parent ObjectPtr REFERENCES parents)");
        Execute("CREATE TABLE blobs (data BLOB(8192))");
    }

    // The database object is released by hand because members are destroyed only after this body,
    // which would be after the engine has shut down.
    ~QuenloEngine() override {
        mDb = {};
        mHost.Call("QuenloShutDown");
    }

    void AddParents(uint32_t count) override {
        const Object table = Table("parents");
        const Bound<int32_t> code(table.Field("code"));
        // Codes run from 0 to count - 1, the same as in the SQLite engine, because the pointer
        // join multiplies them into its checksum.
        AddEach(table, count, [&](size_t i) { code.Set(static_cast<int32_t>(i)); });
    }

    void Add(std::string_view name, std::span<const Row> rows) override {
        const Object table = Table(name);
        const RowFields fields(table);
        const Object born = table.Field("born");
        // A date is set whole by one call with three parts, so it needs the field object itself
        // and not the binding of its day.
        const Method<void(int32_t, int32_t, int32_t)> setDate(born.GetClass(), "Set");
        AddEach(table, rows.size(), [&](size_t i) {
            const Row& row = rows[i];
            fields.id.Set(row.id);
            fields.grp.Set(row.grp);
            fields.amount.Set(row.amount);
            setDate(born, row.year, row.month, row.day);
            fields.name.Set(String(row.name));
        });
    }

    void BuildIndex(std::string_view table, std::string_view column) override {
        Table(table).Field(std::string(column)).Set("Indexed", true);
        Flush();
    }

    void AddChildren(std::span<const Row> rows) override {
        const Object table = Table("children");
        const Bound<int32_t> id(table.Field("id"));
        const Bound<int32_t> parent(table.Field("parent"));
        AddEach(table, rows.size(), [&](size_t i) {
            id.Set(rows[i].id);
            parent.Set(rows[i].parent);
        });
    }

    uint64_t ReadRecords(std::string_view name, std::span<const int32_t> records) override {
        const Object table = Table(name);
        const RowFields fields(table);
        const Method<bool(int32_t)> goTo(table.GetClass(), "GoToRecID");
        uint64_t sum = 0;
        // A record number that is not found adds 0. The sum does not depend on the order of the
        // records.
        for (const int32_t record : records)
            sum += goTo(table, record) ? fields.Read() : 0;
        return sum;
    }

    uint64_t ScanAllColumns(std::string_view table) override {
        const Object cursor = mDb.Call<Object>("SqlSelect", "SELECT * FROM " + std::string(table));
        const RowFields fields(cursor);
        const Method<bool()> next(cursor.GetClass(), "NextRecord");
        uint64_t sum = 0;
        for (bool more = cursor.Call<bool>("FirstRecord"); more; more = next(cursor))
            sum += fields.Read();
        return sum;
    }

    uint64_t Select(const Query& query) override {
        // The classes come from the host, so the methods can be looked up before a cursor exists
        // and then serve the cursors of all runs.
        const Class& cursorClass = mHost.GetClass("QCursor");
        const Method<Object(String)> select(mDb.GetClass(), "SqlSelect");
        const Method<Object(int32_t)> field(cursorClass, "LongField");
        const Method<bool()> first(cursorClass, "FirstRecord");
        const Method<bool()> next(cursorClass, "NextRecord");
        const Property<int32_t> value(mHost.GetClass("QLong"), "Value");
        uint64_t sum = 0;
        std::string text;
        std::vector<Object> columns(query.columns);
        for (const std::vector<int32_t>& run : query.runs) {
            // A SELECT takes no parameters, so writing them into its text is part of the work.
            text = query.text;
            // Each number replaces the first mark still left, so numbers go in from left to right:
            // {5, 10} turns "id >= ? AND id < ?" into "id >= 5 AND id < 10". A run with more
            // numbers than marks ends in std::out_of_range.
            for (const int32_t number : run)
                text.replace(text.find('?'), 1, std::to_string(number));
            const Object cursor = select(mDb, String(text));
            // Fields count from 1. They belong to one cursor, so they are fetched again for each
            // run.
            for (int32_t i = 0; i < query.columns; ++i)
                columns[i] = field(cursor, i + 1);
            for (bool more = first(cursor); more; more = next(cursor)) {
                uint64_t row = 1;
                for (const Object& column : columns)
                    row *= value.Get(column);
                // With isOrdered, rows 2 and 3 give 2 * 31 + 3 = 65, but 3 and 2 give 95. Without
                // it both orders give 5.
                sum = query.Accumulate(sum, row);
            }
        }
        return sum;
    }

    uint64_t Execute(const std::string& statement) override {
        // The count is taken before the flush, and is returned only if neither the statement nor
        // the flush left an error.
        const int32_t count = mDb.Call<int32_t>("SqlExecute", statement);
        Flush();
        return count;
    }

    void WriteBlobs(uint32_t count, const std::string& data) override {
        const Object table = Table("blobs");
        const Object field = table.Field("data");
        const Method<void()> setBlank(table.GetClass(), "SetBlank");
        const Method<void(String)> write(field.GetClass(), "WriteRawData");
        const String bytes(data);
        AddEach(table, count, [&](size_t) {
            setBlank(table);
            write(field, bytes);
        });
    }

    uint64_t ReadBlobs() override {
        const Object table = Table("blobs");
        const Object field = table.Field("data");
        const Method<bool()> next(table.GetClass(), "NextRecord");
        const Method<String()> read(field.GetClass(), "ReadRawData");
        uint64_t sum = 0;
        // The table itself is walked here, without a cursor. The view is used within the
        // expression that reads the string, so the temporary it points into is still alive.
        for (bool more = table.Call<bool>("FirstRecord"); more; more = next(table))
            sum += Checksum(read(field).View());
        return sum;
    }

private:
    Object Table(std::string_view name) const { return mDb.Call<Object>("BaseObject", std::string(name)); }

    // `fill` sets the fields for record i, and AddRecord then stores them. The flush comes once,
    // after the last record, so its cost is spread over the batch, and errors are looked for there
    // and not at each record.
    template <class Fill>
    void AddEach(const Object& table, size_t count, Fill fill) {
        const Method<void()> add(table.GetClass(), "AddRecord");
        for (size_t i = 0; i < count; ++i) {
            fill(i);
            add(table);
        }
        Flush();
    }

    // The first check reports an error left by earlier calls before the flush is tried; the second
    // reports one from the flush.
    void Flush() {
        Check();
        mDb.Call("Flush");
        Check();
    }

    void Check() const {
        if (const int32_t error = mDb.Get<int32_t>("ErrNumber"))
            throw std::runtime_error("Quenlo: error " + std::to_string(error));
    }

    // Declared before mDb so that it is destroyed after it.
    Host mHost;
    Object mDb;
};

}  // namespace

std::unique_ptr<Engine> MakeQuenlo(const Settings& settings) {
    return std::make_unique<QuenloEngine>(settings);
}

}  // namespace quenlo::bench
