#include "kernel/database/kernel.h"

#include <memory>

#include "core/base/error.h"
#include "core/base/start_up.h"
#include "kernel/database/database.h"
#include "sql/expr/formula.h"

namespace quenlo {
namespace {

bool gIsRunning = false;
CurrentObjects gCurrent;

// The list does not own by its type: a host that unloads the library without a shut-down is past the point
// where its objects could be released.
KRT_Array<QNK_DataBase> gDataBases;

}  // namespace

void QNK_StartUp() {
    if (gIsRunning)
        return;
    KRT_StartUp();
    InstallFormulaCompiler();
    gIsRunning = true;
}

void QNK_ShutDown() {
    if (!gIsRunning)
        return;
    gIsRunning = false;
    // A dying database releases host objects, which may take other databases with them.
    while (QNK_DataBase* database = gDataBases.Get(1))
        QNK_DeleteDataBase(*database);
    KRT_ShutDown();
}

bool QNK_IsRunning() {
    return gIsRunning;
}

QNK_DataBase& QNK_NewDataBase() {
    Require(gIsRunning, ErrorCode::kCacheNotExists);
    auto database = std::make_unique<QNK_DataBase>();
    gDataBases.Append(database.get());
    return *database.release();
}

void QNK_DeleteDataBase(QNK_DataBase& database) {
    const std::unique_ptr<QNK_DataBase> dying(gDataBases.Remove(&database));
}

CurrentObjects& Current() {
    return gCurrent;
}

}  // namespace quenlo
