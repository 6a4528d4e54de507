// Keeps the GUI platform library non-empty while its modules are added.
