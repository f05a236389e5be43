// The kernel's process-wide state. Like the rest of the engine it serves one thread at a time.

#pragma once

namespace quenlo {

class QNK_BaseObject;
class QNK_DataBase;

/// Starts the kernel and the storage layer; the block caches are the caller's to make. Does nothing when the
/// kernel is running.
void QNK_StartUp();

/// Deletes every database that `QNK_NewDataBase` made, which closes it, and stops the storage layer.
void QNK_ShutDown();

bool QNK_IsRunning();

/// A database that lives until `QNK_DeleteDataBase` or `QNK_ShutDown`. Gives `kCacheNotExists` while the
/// kernel is stopped.
QNK_DataBase& QNK_NewDataBase();
void QNK_DeleteDataBase(QNK_DataBase& database);

/// Where the tables and fields go that host code declares, as its constructors name no parent. Each is null
/// when there is none, and becomes null when its object dies.
struct CurrentObjects {
    /// The database last made, asked for a new table, or queried.
    QNK_DataBase* database = nullptr;
    /// The table last made or given a field; none after a query.
    QNK_BaseObject* table = nullptr;
};

CurrentObjects& Current();

}  // namespace quenlo
