# Sources of ui/table, added to caldrane_ui.
