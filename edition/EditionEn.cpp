/*
 * Selects the English edition, so Ed returns each text's English argument.
 */
#include "Edition.h"

const bool kEnglishEdition = true;
