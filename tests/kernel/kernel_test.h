#pragma once

#include <gtest/gtest.h>

#include "core/io/cache.h"
#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "platform/file.h"
#include "support/temp_dir.h"

namespace quenlo {

/// A test with the kernel started and a new database of one volume, `db`, in a folder of its own.
class KernelTest : public testing::Test {
protected:
    void SetUp() override {
        KRT_InitCaches(1 << 20);
        QNK_StartUp();
        db = &QNK_NewDataBase();
        db->Create(dir.Path("test"), 4096, 1);
    }

    void TearDown() override {
        platform::FailNthWrite(0);
        QNK_DeleteDataBase(*db);
        QNK_ShutDown();
        KRT_FreeCaches();
    }

    TempDir dir;
    QNK_DataBase* db = nullptr;
};

}  // namespace quenlo
