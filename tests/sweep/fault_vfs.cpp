// A SQLite VFS that wraps the default one and hands xWrite, xSync, xTruncate and
// xDelete of every database, journal and WAL file to the fault controller first.
// Flushes are not run while the controller is active: SQLite's files are taken as
// durable at each write (see faults.h).
#include <sqlite3.h>

#include <cerrno>
#include <cstring>

#include "tests/sweep/faults.h"

namespace quorbit::testing {
namespace {

struct FaultFile {
  sqlite3_file base;   // methods: ours
  sqlite3_file* real;  // the wrapped file, allocated right after this struct
  const char* name;    // SQLite keeps the name alive while the file is open
};

sqlite3_vfs* real_vfs = nullptr;
sqlite3_vfs fault_vfs{};
sqlite3_io_methods fault_methods{};

sqlite3_file* real_of(sqlite3_file* file) { return reinterpret_cast<FaultFile*>(file)->real; }
const char* name_of(sqlite3_file* file) { return reinterpret_cast<FaultFile*>(file)->name; }

int io_error(int err, int code) { return err == ENOSPC ? SQLITE_FULL : code; }

int x_close(sqlite3_file* file) {
  sqlite3_file* real = real_of(file);
  return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}
int x_read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
  return real_of(file)->pMethods->xRead(real_of(file), data, amount, offset);
}
int x_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  if (int err = FaultController::instance().on_db_call(DbCall::write, name_of(file))) {
    return io_error(err, SQLITE_IOERR_WRITE);
  }
  return real_of(file)->pMethods->xWrite(real_of(file), data, amount, offset);
}
int x_truncate(sqlite3_file* file, sqlite3_int64 size) {
  if (int err = FaultController::instance().on_db_call(DbCall::truncate, name_of(file))) {
    return io_error(err, SQLITE_IOERR_TRUNCATE);
  }
  return real_of(file)->pMethods->xTruncate(real_of(file), size);
}
int x_sync(sqlite3_file* file, int flags) {
  auto& controller = FaultController::instance();
  if (int err = controller.on_db_call(DbCall::sync, name_of(file))) return io_error(err, SQLITE_IOERR_FSYNC);
  if (controller.active()) return SQLITE_OK;
  return real_of(file)->pMethods->xSync(real_of(file), flags);
}
int x_file_size(sqlite3_file* file, sqlite3_int64* size) {
  return real_of(file)->pMethods->xFileSize(real_of(file), size);
}
int x_lock(sqlite3_file* file, int level) { return real_of(file)->pMethods->xLock(real_of(file), level); }
int x_unlock(sqlite3_file* file, int level) { return real_of(file)->pMethods->xUnlock(real_of(file), level); }
int x_check_reserved_lock(sqlite3_file* file, int* out) {
  return real_of(file)->pMethods->xCheckReservedLock(real_of(file), out);
}
int x_file_control(sqlite3_file* file, int op, void* arg) {
  return real_of(file)->pMethods->xFileControl(real_of(file), op, arg);
}
int x_sector_size(sqlite3_file* file) { return real_of(file)->pMethods->xSectorSize(real_of(file)); }
int x_device_characteristics(sqlite3_file* file) {
  return real_of(file)->pMethods->xDeviceCharacteristics(real_of(file));
}
int x_shm_map(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
  return real_of(file)->pMethods->xShmMap(real_of(file), page, size, extend, out);
}
int x_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
  return real_of(file)->pMethods->xShmLock(real_of(file), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* file) { real_of(file)->pMethods->xShmBarrier(real_of(file)); }
int x_shm_unmap(sqlite3_file* file, int remove) { return real_of(file)->pMethods->xShmUnmap(real_of(file), remove); }
int x_fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  return real_of(file)->pMethods->xFetch(real_of(file), offset, amount, out);
}
int x_unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
  return real_of(file)->pMethods->xUnfetch(real_of(file), offset, page);
}

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* ours = reinterpret_cast<FaultFile*>(file);
  ours->real = reinterpret_cast<sqlite3_file*>(ours + 1);
  ours->name = name;
  ours->base.pMethods = nullptr;
  int rc = real_vfs->xOpen(real_vfs, name, ours->real, flags, out_flags);
  if (ours->real->pMethods) ours->base.pMethods = &fault_methods;
  return rc;
}
int x_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  if (int err = FaultController::instance().on_db_call(DbCall::remove, name)) {
    return io_error(err, SQLITE_IOERR_DELETE);
  }
  return real_vfs->xDelete(real_vfs, name, sync_dir);
}
int x_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return real_vfs->xAccess(real_vfs, name, flags, out);
}
int x_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return real_vfs->xFullPathname(real_vfs, name, size, out);
}
void* x_dl_open(sqlite3_vfs*, const char* name) { return real_vfs->xDlOpen(real_vfs, name); }
void x_dl_error(sqlite3_vfs*, int size, char* out) { real_vfs->xDlError(real_vfs, size, out); }
void (*x_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return real_vfs->xDlSym(real_vfs, handle, symbol);
}
void x_dl_close(sqlite3_vfs*, void* handle) { real_vfs->xDlClose(real_vfs, handle); }
int x_randomness(sqlite3_vfs*, int size, char* out) { return real_vfs->xRandomness(real_vfs, size, out); }
int x_sleep(sqlite3_vfs*, int micros) { return real_vfs->xSleep(real_vfs, micros); }
int x_current_time(sqlite3_vfs*, double* out) { return real_vfs->xCurrentTime(real_vfs, out); }
int x_get_last_error(sqlite3_vfs*, int size, char* out) { return real_vfs->xGetLastError(real_vfs, size, out); }
int x_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) { return real_vfs->xCurrentTimeInt64(real_vfs, out); }

}  // namespace

void install_fault_vfs() {
  if (real_vfs) return;
  real_vfs = sqlite3_vfs_find(nullptr);
  fault_methods = sqlite3_io_methods{3,
                                     x_close,
                                     x_read,
                                     x_write,
                                     x_truncate,
                                     x_sync,
                                     x_file_size,
                                     x_lock,
                                     x_unlock,
                                     x_check_reserved_lock,
                                     x_file_control,
                                     x_sector_size,
                                     x_device_characteristics,
                                     x_shm_map,
                                     x_shm_lock,
                                     x_shm_barrier,
                                     x_shm_unmap,
                                     x_fetch,
                                     x_unfetch};
  fault_vfs = *real_vfs;
  fault_vfs.iVersion = 2;
  fault_vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + real_vfs->szOsFile;
  fault_vfs.zName = "quorbit-faults";
  fault_vfs.pNext = nullptr;
  fault_vfs.pAppData = nullptr;
  fault_vfs.xOpen = x_open;
  fault_vfs.xDelete = x_delete;
  fault_vfs.xAccess = x_access;
  fault_vfs.xFullPathname = x_full_pathname;
  fault_vfs.xDlOpen = x_dl_open;
  fault_vfs.xDlError = x_dl_error;
  fault_vfs.xDlSym = x_dl_sym;
  fault_vfs.xDlClose = x_dl_close;
  fault_vfs.xRandomness = x_randomness;
  fault_vfs.xSleep = x_sleep;
  fault_vfs.xCurrentTime = x_current_time;
  fault_vfs.xGetLastError = x_get_last_error;
  fault_vfs.xCurrentTimeInt64 = x_current_time_int64;
  sqlite3_vfs_register(&fault_vfs, 1);
}

}  // namespace quorbit::testing
