// Translations of the engine's own texts for the text language: keys from
// lang/<l>.txt in the game font's capitals, sentences from lang/<l>_text.txt.
#pragma once

#include <cstddef>

// Loads the text language's tables from "<dir>/lang/"; the number of key
// entries read (0 for a null directory, English, or a missing key file).
int velk_tr_load(const char *dir);
// Retires the key table (texts already handed out stay valid; at most 8
// tables are kept, then the current one is freed at once), frees the
// sentence table and loads again; the load's count.
int velk_tr_reload(const char *dir);
// Frees both tables and every retired key table.
void velk_tr_free();

// The key's translation, else the key itself (null for null).
const char *velk_tr(const char *key);
// A whole sentence's translation, else the sentence itself.
const char *velk_tr_sentence(const char *sentence);
// A key's translation from the sentence table, else the fallback.
const char *velk_tr_id(const char *key, const char *fallback);

// A text as the disc fonts write it, as the key table's texts are: ASCII in
// capitals, Latin-1 letters from UTF-8 as a capital and its accent escape
// (already converted texts stay as they are), anything else dropped; cut to
// size - 1 bytes.
void velk_tr_capitals(const char *text, char *out, std::size_t size);

// Record mode: missing keys holding two adjacent capitals are remembered for
// the translators' template.
void velk_tr_record(int on);
// Writes the remembered keys as "KEY=" lines under a header, through the
// atomic writer; 1 when the file was written, else 0 with errno saying why.
int velk_tr_dump(const char *path);
