# Sources of ui/rows, added to caldrane_ui.
