; Sorting with a user predicate: a list of 2000 pseudo-random integers (a linear
; congruential generator, x := (8121x + 28411) mod 134456 from x = 1) is copied and
; sorted with a lambda expression as the ordering 150 times.
; The result is (length sum first middle last) of the sorted list, the middle being
; its 1000th element; the program also checks that the list is in order.
; Expected result: (2000 138139200 13 70081 134393)
(define (report result expected)
  (println (string result))
  (println (if (= result expected) "ok" "WRONG")))

(define (random-list n)
  (let ((x 1) (l '()))
    (while (> n 0)
      (setq x (% (+ (* x 8121) 28411) 134456))
      (push x l)
      (setq n (- n 1)))
    l))

(define (ordered l)
  (let ((ok true) (prev (first l)))
    (dolist (x (rest l)) (if (< x prev) (setq ok nil)) (setq prev x))
    ok))

(define (repeat-sort data n)
  (let ((s '()))
    (dotimes (i n) (setq s (sort (copy data) (fn (a b) (< a b)))))
    s))

(define (run-bench rounds)
  (let ((s (repeat-sort (random-list 2000) rounds)))
    (if (ordered s)
        (list (length s) (apply + s) (first s) (nth 999 s) (last s))
        'unordered)))

(report (run-bench 150) '(2000 138139200 13 70081 134393))
(exit)
