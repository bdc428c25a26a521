#!/usr/bin/env bash
# Runs scripts/check-layers.sh on a copy of src/ with one fault planted and expects it
# to fail naming the fault; the clean copy must pass. Usage: check_layers_test.sh <case>
set -euo pipefail
case=${1:?a case name}
source "$(dirname "$0")/planted_tree.sh"

expected=()  # each must appear in the script's output
case $case in
  clean_tree_passes) ;;
  upward_include_fails)
    plant core/PlantedRule.cpp '#include "ui/model/Sidebar.h"'
    expected=('src/core/PlantedRule.cpp:1: core may not include "ui/model/Sidebar.h"')
    ;;
  x11_in_ui_fails)
    plant ui/tray/PlantedPointer.cpp '#include <gtkmm/window.h>' '#include <X11/Xlib.h>'
    expected=('src/ui/tray/PlantedPointer.cpp:2: only platform may include <X11/Xlib.h>')
    ;;
  soup_in_web_fails)
    plant web/PlantedCookies.cpp '#include <libsoup/soup.h>'
    expected=('src/web/PlantedCookies.cpp:1: only platform may include <libsoup/soup.h>')
    ;;
  gtk_in_features_fails)
    plant features/tracking/PlantedImage.cpp '#include <gdk/gdk.h>'
    expected=('src/features/tracking/PlantedImage.cpp:1: features may not use GTK (<gdk/gdk.h>)')
    ;;
  subfolder_cycle_fails)
    # Two new folders that include each other, and a longer loop through a third.
    plant ui/plantedA/A.h '#include "ui/plantedB/B.h"'
    plant ui/plantedB/B.h '#include "ui/plantedC/C.h"'
    plant ui/plantedC/C.h '#include "ui/plantedA/A.h"'
    expected=('folders include each other in a cycle'
              'ui/plantedA → ui/plantedB: src/ui/plantedA/A.h:1 includes "ui/plantedB/B.h"'
              'ui/plantedB → ui/plantedC: src/ui/plantedB/B.h:1 includes "ui/plantedC/C.h"'
              'ui/plantedC → ui/plantedA: src/ui/plantedC/C.h:1 includes "ui/plantedA/A.h"')
    ;;
  unlisted_file_fails)
    echo '#pragma once' >"$tree/src/core/PlantedUnlisted.h"
    expected=('src/core/PlantedUnlisted.h: not listed in src/core/CMakeLists.txt')
    ;;
  unlisted_file_of_any_name_fails)
    # A source is one whatever its name ends with: an unlisted one is never compiled, so
    # the gates' checks would not see it; its includes are read too.
    printf '%s\n' 'inline int plantedCc() { return 1; }' >"$tree/src/features/mirror/PlantedSource.cc"
    printf '%s\n' '#include "ui/main/MainWindow.h"' >"$tree/src/core/PlantedPart.inc"
    expected=('src/features/mirror/PlantedSource.cc: not listed in src/features/mirror/CMakeLists.txt'
              'src/core/PlantedPart.inc: not listed in src/core/CMakeLists.txt'
              'src/core/PlantedPart.inc:1: core may not include "ui/main/MainWindow.h"')
    ;;
  *)
    echo "unknown case $case"
    exit 2
    ;;
esac

run_check check-layers.sh
# The cycle lines name the planted folders in their path only.
judge_planted "layers: ok" -e 'in a cycle'
