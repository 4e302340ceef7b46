#include "shared/widget_store_contract.h"
