/*
 * Selects the Russian edition, so Ed returns each text's Russian argument.
 */
#include "Edition.h"

const bool kEnglishEdition = false;
