// Steps not built yet keep their place in the frame cycle.
#include "app/interaction/interaction.hpp"

void editor_update() {}
void editor_shelf_pick(int32_t) {}
void editor_overlay(int32_t) {}
void editor_command(int32_t) {}
void editor_turn_by(int32_t) {}
