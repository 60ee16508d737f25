// Dancers that two mods give under one code: the content load keeps the
// first mod's and notes the other's, for the notice line.
#pragma once

// The mods' dancers left out since the start because a mod earlier in the
// mods' order gives the same code: how many, and each one's code, its mod
// and the mod that keeps the code (null past the end).
int velk_content_dancers_left_out();
const char *velk_content_dancer_left_out(int i, const char **mod, const char **taken_by);
