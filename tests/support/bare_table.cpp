/*
 * Brings up caches, engine and database in that order and takes them down in reverse, with at most
 * one table open over the database.
 */
#include "support/bare_table.h"

#include "core/base/start_up.h"
#include "sql/expr/formula.h"

namespace quenlo {

BareTableTest::BareTableTest() {
    KRT_InitCaches(1);
    KRT_StartUp();
    InstallFormulaCompiler();
    // An optional, because a plain member would be built before this body has started the engine.
    mDataBase.emplace();
}

BareTableTest::~BareTableTest() {
    platform::FailNthWrite(0);
    mTable.reset();
    mDataBase.reset();
    KRT_ShutDown();
    KRT_FreeCaches();
}

std::string BareTableTest::Location() const {
    return mFolder.Path("db");
}

void BareTableTest::CreateDataBase(uint8_t mode, uint8_t byteOrder) {
    mDataBase->Create(Location(), 1024, mode, byteOrder);
}

BareTable& BareTableTest::Reopen() {
    // Drops the table before its database closes; references to it end here.
    mTable.reset();
    mDataBase->Close();
    mDataBase->Open(Location());
    return mTable.emplace(*mDataBase, mColumns);
}

BareTable& BareTableTest::MakeTable(std::vector<BareColumn> columns) {
    if (!mDataBase->IsOpen())
        CreateDataBase();
    mColumns = std::move(columns);
    return mTable.emplace(*mDataBase, mColumns);
}

}  // namespace quenlo
