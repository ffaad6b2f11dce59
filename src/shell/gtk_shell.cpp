// The GTK window shell is built here.
