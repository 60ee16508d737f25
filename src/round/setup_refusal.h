// Why the last round load refused a dancer's model, as the log gives it: the
// notice of a round that cannot be loaded shows it.
#pragma once

// The reason of the last load's refused model; "" when its files were
// missing or broken, or nothing was refused. Cleared at each round load.
const char *velk_setup_refusal();
