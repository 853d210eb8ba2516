#include "undo.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform.h"

enum undo_kind { UNDO_NOTHING, UNDO_CUT, UNDO_REMOVAL };

enum { CUT_SLOT = 0, UNDO_SLOTS = 1 + UNDO_REMOVALS };

/*
 * The armed undos, read by a signal handler or by the thread that a Windows
 * console event starts. A slot's kind is stored last when an undo is armed
 * and first when it is disarmed, so that whoever reads it finds either
 * nothing or a whole undo.
 */
static struct {
	std::atomic<int> kind;
	intptr_t handle;
	int64_t length;
	char path[UNDO_PATH_SIZE];
} undos[UNDO_SLOTS];

static_assert(std::atomic<int>::is_always_lock_free, "the undo's kind is read in a signal handler");

static void
disarm_slot(int slot)
{
	undos[slot].kind.store(UNDO_NOTHING);
}

void
arm_cut(FILE *file, int64_t length)
{
	auto &undo = undos[CUT_SLOT];

	disarm_slot(CUT_SLOT);
	undo.handle = undo_handle(file);
	undo.length = length;
	undo.kind.store(UNDO_CUT);
}

void
disarm_cut(void)
{
	disarm_slot(CUT_SLOT);
}

void
arm_removal(const char *path)
{
	/* A path that no file can have been made by is a programming error, as a fifth removal is. */
	if (strlen(path) >= UNDO_PATH_SIZE)
		abort();
	for (int slot = CUT_SLOT + 1; slot < UNDO_SLOTS; slot++) {
		auto &undo = undos[slot];
		if (undo.kind.load() == UNDO_NOTHING) {
			strcpy(undo.path, path);
			undo.kind.store(UNDO_REMOVAL);
			return;
		}
	}
	abort();
}

void
disarm_removal(const char *path)
{
	for (int slot = CUT_SLOT + 1; slot < UNDO_SLOTS; slot++)
		if (undos[slot].kind.load() == UNDO_REMOVAL && strcmp(undos[slot].path, path) == 0)
			disarm_slot(slot);
}

void
disarm_undos(void)
{
	for (int slot = 0; slot < UNDO_SLOTS; slot++)
		disarm_slot(slot);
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
