#include "undo.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform.h"

enum undo_kind { UNDO_NOTHING, UNDO_CUT, UNDO_REMOVAL };

enum { CUT_SLOT = 0, UNDO_SLOTS = 1 + UNDO_REMOVALS };

/*
 * The kept undos, read by a signal handler or by the thread that a Windows
 * console event starts. A slot's kind is stored last when an undo is kept and
 * first when it is dropped, so that whoever reads it finds either nothing or
 * a whole undo.
 */
static struct {
	std::atomic<int> kind;
	intptr_t handle;
	int64_t length;
	char path[4096];
} undos[UNDO_SLOTS];

static_assert(std::atomic<int>::is_always_lock_free, "the undo's kind is read in a signal handler");

/* Drops what slot held, then keeps a cut or a removal there. */
static void
keep(int slot, FILE *file, int64_t length, const char *path)
{
	auto &undo = undos[slot];

	undo.kind.store(UNDO_NOTHING);
	if (file != NULL) {
		undo.handle = undo_handle(file);
		undo.length = length;
		undo.kind.store(UNDO_CUT);
	} else if (path != NULL && strlen(path) < sizeof undo.path) {
		strcpy(undo.path, path);
		undo.kind.store(UNDO_REMOVAL);
	}
}

void
undo_by_cut(FILE *file, int64_t length)
{
	keep(CUT_SLOT, file, length, NULL);
}

void
undo_by_removal(const char *path)
{
	for (int slot = CUT_SLOT + 1; slot < UNDO_SLOTS; slot++) {
		if (undos[slot].kind.load() == UNDO_NOTHING) {
			keep(slot, NULL, 0, path);
			return;
		}
	}
	abort();
}

void
keep_file(const char *path)
{
	for (int slot = CUT_SLOT + 1; slot < UNDO_SLOTS; slot++)
		if (undos[slot].kind.load() == UNDO_REMOVAL && strcmp(undos[slot].path, path) == 0)
			keep(slot, NULL, 0, NULL);
}

void
clear_undo(void)
{
	for (int slot = 0; slot < UNDO_SLOTS; slot++)
		keep(slot, NULL, 0, NULL);
}

void
run_undo(void)
{
	for (auto &undo : undos) {
		int kind = undo.kind.exchange(UNDO_NOTHING);
		if (kind == UNDO_CUT)
			cut_and_unlock(undo.handle, undo.length);
		else if (kind == UNDO_REMOVAL)
			remove_named(undo.path);
	}
}
